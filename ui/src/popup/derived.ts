// What the panels show, derived from the state on every redraw.

import {
  addressedParticipants,
  analysisLocale,
  hasHealthLines,
  keepKnownParticipants,
  overallHealth,
  parseAnalysisRows,
  parseHealth,
  parseIssues,
  parseParticipants,
  participantNames,
  stripProtocolLines,
  userNotAddressed,
  withParticipantsRow,
  type AnalysisRow,
  type HealthRating,
  type IssueLine,
  type ParticipantLine,
} from "./analysis";
import { canInsertOutput, currentDraftText } from "./outputs";
import type { PopupState } from "./popup_state";

export interface Derived {
  rows: AnalysisRow[];
  chips: ParticipantLine[];
  healthShown: boolean;
  issues: IssueLine[];
  health: HealthRating;
  locale: string;
  userNotAddressed: boolean;
  analysisStreaming: boolean;
  outputStreaming: boolean;
  draftText: string;
  canInsert: boolean;
}

export function derive(s: PopupState): Derived {
  const messages = s.currentRead?.messages ?? [];
  const currentUser = s.currentRead?.currentUser ?? null;
  const analysisStreaming = s.busy && s.streamingTarget === "analysis";
  const rows = parseAnalysisRows(stripProtocolLines(s.analysis));
  const kept = keepKnownParticipants(parseParticipants(s.analysis), messages, currentUser);
  const issues = parseIssues(s.analysis);
  return {
    rows: analysisStreaming ? rows : withParticipantsRow(rows, participantNames(messages)),
    chips: addressedParticipants(kept),
    healthShown: hasHealthLines(s.analysis),
    issues,
    health: overallHealth(issues, parseHealth(s.analysis)),
    locale: analysisLocale(s.analysis, s.language),
    userNotAddressed: userNotAddressed(s.analysis, messages, currentUser),
    analysisStreaming,
    outputStreaming: s.busy && s.streamingTarget === "output",
    draftText: currentDraftText(s.output, s.draftOptions, s.selectedTab),
    canInsert: canInsertOutput(s.output, s.lastRun, s.outputIncomplete),
  };
}
