// The output actions' texts: the three draft options, the verdict, the
// summary's sections, and which reply can be inserted or rewritten.

import type { TextKey } from "../locales";
import { isProtocolLine } from "./analysis";
import { hasVisibleText, isBlank } from "./visible_text";

export type OutputAction = "draft" | "summarize" | "rewrite";
export type VerdictKind = "good" | "warn" | "bad";
export interface Verdict {
  kind: VerdictKind;
  text: string;
}
export interface SummarySection {
  label: string;
  body: string;
}
export type DraftOptions = readonly [string, string, string];

export const DRAFT_TAB_KEYS: readonly TextKey[] = ["draft.concise", "draft.detailed", "draft.clarifying"];
export const INSERTABLE_ACTIONS: readonly string[] = ["draft", "rewrite"];
export const COMPOSER_ACTIONS: readonly string[] = ["rewrite"];
export const SUMMARY_LABELS = ["Topic", "Who said what", "Decision", "Outcomes"] as const;
export const OUTPUT_LABEL_KEYS: Readonly<Record<OutputAction, TextKey>> = {
  draft: "out.reply",
  summarize: "out.summary",
  rewrite: "out.reply",
};

// "·" is the middle dot; the separators include line breaks.
export const OPTION_SPLIT_PATTERN = /^[^\S\n]*OPTION\b[\s:|·-]*/im;
export const OPTION_LABEL_PATTERN = /^(?:concise|detailed|clarifying)\b[\s:|·-]*/i;

// Whatever comes first is the concise option, then detailed, then
// clarifying: the labels are not compared with the tabs.
export function splitDraftOptions(text: string): DraftOptions | null {
  const parts = text
    .split(OPTION_SPLIT_PATTERN)
    .slice(1)
    .map((p) => p.replace(OPTION_LABEL_PATTERN, "").trim())
    .filter(hasVisibleText);
  return parts.length >= 3 ? [parts[0], parts[1], parts[2]] : null;
}

export function classifyVerdict(text: string): Verdict | null {
  const t = text.trim();
  if (isBlank(t)) return null;
  const lower = t.toLowerCase();
  const kind: VerdictKind = lower.startsWith("partial") ? "warn" : lower.startsWith("off-topic") ? "bad" : "good";
  return { kind, text: t };
}

export function parseSummary(text: string): SummarySection[] {
  const sections: SummarySection[] = [];
  let open: SummarySection | null = null;
  const close = () => {
    if (open && (open.label !== "" || !isBlank(open.body))) sections.push({ label: open.label, body: open.body.trim() });
    open = null;
  };
  for (const line of text.split("\n")) {
    const t = line.trim();
    const label = SUMMARY_LABELS.find((l) => t.startsWith(`${l}:`));
    if (label) {
      close();
      open = { label, body: t.slice(label.length + 1).trim() };
    } else if (open) {
      const section: SummarySection = open;
      section.body = section.body === "" ? line : `${section.body}\n${line}`;
    } else if (t !== "") {
      open = { label: "", body: line };
    }
  }
  close();
  return sections;
}

export function nextTab(i: number, step: number): number {
  return (((i + step) % 3) + 3) % 3;
}

// A reply cut short by a failure is never inserted: the user regenerates.
export function canInsertOutput(output: string, lastRun: OutputAction | null, incomplete = false): boolean {
  return !incomplete && !isBlank(output) && lastRun !== null && INSERTABLE_ACTIONS.includes(lastRun);
}

// The model's own markup at a line start. An option word needs a separator
// or a label after it ("Option A works" is a reply); the verdict words are
// markup only as the task writes them, upper case before a dash.
const OPTION_MARK = /^[^\S\n]*OPTION(?:[^\S\n]*[:|·-][\s:|·-]*|[^\S\n]+(?=(?:concise|detailed|clarifying)\b))/i;
const VERDICT_MARK = /^[^\S\n]*(?:ON-POINT|PARTIAL|OFF-TOPIC)[^\S\n]*[—–-][^\S\n]*/;

function lineWithoutMarkup(line: string): string {
  const option = OPTION_MARK.exec(line);
  const rest = option ? line.slice(option[0].length).replace(OPTION_LABEL_PATTERN, "") : line;
  return rest.replace(VERDICT_MARK, "");
}

// A reply as it may be shown and inserted: the option and verdict prefixes
// and the analysis' protocol lines taken out. A text without any is given
// back unchanged, white space included (it is inserted exactly as shown).
export function replyWithoutMarkup(text: string): string {
  let changed = false;
  const kept: string[] = [];
  for (const line of text.split("\n")) {
    if (isProtocolLine(line)) {
      changed = true;
      continue;
    }
    const clean = lineWithoutMarkup(line);
    if (clean !== line) changed = true;
    kept.push(clean);
  }
  return changed ? kept.join("\n").trim() : text;
}

// The reply a rewrite starts from: the output, else the selected option.
export function currentDraftText(output: string, draftOptions: DraftOptions | null, selectedTab: number): string {
  if (!isBlank(output)) return output;
  return draftOptions?.[selectedTab] ?? "";
}
