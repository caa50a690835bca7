// The popup's state as the components draw it, and the backend's records
// it holds.

import type { TextKey } from "../locales";
import type { DraftOptions, OutputAction, Verdict } from "./outputs";
import type { ChannelInfo, Coverage } from "./sources";

export type Action = "evaluate" | OutputAction;
export type NoticeKind = "err" | "info" | "conn-err";
export interface Notice {
  kind: NoticeKind;
  text: string;
  // The backend's own words under the text, when the text is ours.
  detail?: string;
}

export interface Message {
  author: string;
  time: string;
  text: string;
  is_self?: boolean;
  reactions?: unknown[];
  [key: string]: unknown;
}

// The backend's `ConversationRead` with the number of its messages added.
export interface ReadRecord {
  trusted: boolean;
  pid: number;
  conversation: string | null;
  kind: "dm" | "group" | null;
  scope: string;
  messages: Message[];
  note: string;
  coverage: Coverage;
  currentUser: string | null;
  messageCount: number;
}

export interface InsertResult {
  inserted: boolean;
  copied: boolean;
  note: string;
}

export interface PopupState {
  activeSource: string | null;
  resolving: boolean;
  channelList: ChannelInfo[];
  channelsLoaded: boolean;
  // Why the last `list_channels` failed; none once it answered.
  channelsError: string | null;
  isWindows: boolean | null;
  axPermission: boolean | null;
  endpoint: string;
  model: string;
  language: string;
  currentRead: ReadRecord | null;
  reading: boolean;
  reanalyzing: boolean;
  coverageNote: string | null;
  analysis: string;
  analysisDone: boolean;
  // The last analysis failed: the panel shows why, with a retry.
  analysisError: string | null;
  // The text shown was cut short by a failure or a stop. A cut reply is not
  // inserted.
  analysisIncomplete: boolean;
  outputIncomplete: boolean;
  output: string;
  outputLabelKey: TextKey;
  lastRun: OutputAction | null;
  selectedAction: "summarize" | "rewrite" | null;
  toneInput: string;
  draftOptions: DraftOptions | null;
  selectedTab: number;
  verdict: Verdict | null;
  verdictBusy: boolean;
  busy: boolean;
  streamingTarget: "analysis" | "output" | null;
  slow: boolean;
  // The model thinks and has sent no text of the run yet.
  thinking: boolean;
  notice: Notice | null;
  confirmingDraft: boolean;
  // Drawing only: the analysis area faded out before a re-read, and a
  // count that replays the entrance animation each time it moves.
  analysisFaded: boolean;
  entrance: number;
}

// What a new read or a fresh showing drops.
export const CLEARED_OUTPUTS = {
  analysis: "",
  analysisError: null,
  analysisIncomplete: false,
  outputIncomplete: false,
  output: "",
  verdict: null,
  verdictBusy: false,
  draftOptions: null,
  selectedTab: 0,
  analysisDone: false,
  selectedAction: null,
  toneInput: "",
  lastRun: null,
  confirmingDraft: false,
} satisfies Partial<PopupState>;

export const INITIAL_POPUP_STATE: PopupState = {
  activeSource: null,
  resolving: false,
  channelList: [],
  channelsLoaded: false,
  channelsError: null,
  isWindows: null,
  axPermission: null,
  endpoint: "http://localhost:1234",
  model: "",
  language: "auto",
  currentRead: null,
  reading: false,
  reanalyzing: false,
  coverageNote: null,
  outputLabelKey: "out.reply",
  busy: false,
  streamingTarget: null,
  slow: false,
  thinking: false,
  notice: null,
  ...CLEARED_OUTPUTS,
  analysisFaded: false,
  entrance: 0,
};
