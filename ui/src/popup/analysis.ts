// Reading the model's analysis text: the rows it shows, the participants
// it names, the health of the conversation, and whether the user is part
// of it. The model is asked for a line format but never trusted to keep
// it: whatever does not match shows as a plain row.

import { uiLanguage } from "../i18n";
import type { TextKey } from "../locales";

export interface AnalysisRow {
  label: string;
  value: string;
}

export type ParticipantStatus = "engaged" | "open" | "info" | "no-reply" | "not-addressed";
export interface ParticipantLine {
  status: ParticipantStatus;
  name: string;
  reason: string;
}

export type IssueGroup = "reply" | "flow" | "participant";
export interface IssueLine {
  group: IssueGroup;
  text: string;
}

export type HealthLevel = "good" | "attention" | "problem";
export interface HealthRating {
  level: HealthLevel;
  reason: string;
}

// The parts of a read the analysis looks at.
export interface ChatMessage {
  author: string;
  text: string;
}

export const ANALYSIS_LABELS = ["Participants", "Status", "Core question", "Key context"] as const;
export const PARTICIPANT_STATUSES: readonly ParticipantStatus[] = [
  "engaged",
  "open",
  "info",
  "no-reply",
  "not-addressed",
];
export const PARTICIPANT_SYMBOLS: Readonly<Record<ParticipantStatus, string>> = {
  engaged: "✅",
  open: "⏳",
  info: "💬",
  "no-reply": "⚠️",
  "not-addressed": "",
};
export const ISSUE_GROUPS: readonly IssueGroup[] = ["reply", "flow", "participant"];
export const ISSUE_GROUP_KEYS: Readonly<Record<IssueGroup, TextKey>> = {
  reply: "issues.reply",
  flow: "issues.flow",
  participant: "issues.participant",
};
export const HEALTH_SYMBOLS: Readonly<Record<HealthLevel, string>> = {
  good: "✅",
  attention: "⚠️",
  problem: "❌",
};
export const HEALTH_LABEL_KEYS: Readonly<Record<HealthLevel, TextKey>> = {
  good: "health.good",
  attention: "health.attention",
  problem: "health.problem",
};
export const BROADCAST_HANDLES: readonly string[] = ["channel", "all"];

const PROTOCOL_PREFIXES = ["PARTICIPANT:", "ISSUE:", "HEALTH:", "LANG:"];
const PARTICIPANT_LINE = /^PARTICIPANT:(engaged|open|info|no-reply|not-addressed)\|([^|]+)\|(.+)$/;
const ISSUE_LINE = /^ISSUE:(reply|flow|participant)\|(.+)$/;
const HEALTH_LINE = /^HEALTH:(good|attention|problem)\|(.+)$/;
const LANG_LINE = /^LANG:\s*([A-Za-z]{2})\b/;
// A letter of any script, then letters, digits, ".", "_" or "-".
const HANDLE = /@(\p{L}[\p{L}0-9._-]*)/gu;

const lines = (text: string) => text.split(/\r?\n/);
const isBlank = (text: string) => text.trim() === "";
const folded = (text: string) => text.trim().toLowerCase();
const words = (text: string) => text.toLowerCase().split(/\s+/).filter((w) => w !== "");

export function capitalizeFirst(text: string): string {
  const t = text.trim();
  if (t === "") return text;
  const first = String.fromCodePoint(t.codePointAt(0) as number);
  return first.toUpperCase() + t.slice(first.length);
}

// A line of the analysis format that carries data for the panel, never
// text to read.
export const isProtocolLine = (line: string) => PROTOCOL_PREFIXES.some((p) => line.trim().startsWith(p));

export function stripProtocolLines(text: string): string {
  return lines(text)
    .filter((line) => !isProtocolLine(line))
    .join("\n")
    .trimEnd();
}

export function parseAnalysisRows(text: string): AnalysisRow[] {
  const rows: AnalysisRow[] = [];
  for (const raw of lines(text)) {
    const line = raw.trim();
    if (line === "") continue;
    const label = ANALYSIS_LABELS.find((l) => line.startsWith(`${l}:`));
    if (label) rows.push({ label, value: capitalizeFirst(line.slice(label.length + 1)).trim() });
    else rows.push({ label: "", value: line });
  }
  return rows;
}

// The authors in message order, trimmed; a name that differs from an
// earlier one only in letter case is the same person.
export function participantNames(messages: readonly ChatMessage[]): string[] {
  const names: string[] = [];
  const seen = new Set<string>();
  for (const m of messages) {
    const name = m.author.trim();
    if (name === "" || seen.has(name.toLowerCase())) continue;
    seen.add(name.toLowerCase());
    names.push(name);
  }
  return names;
}

export function withParticipantsRow(rows: readonly AnalysisRow[], names: readonly string[]): AnalysisRow[] {
  if (names.length === 0) return [...rows];
  const value = `${names.length} (${names.join(", ")})`;
  if (!rows.some((r) => r.label === "Participants")) return [{ label: "Participants", value }, ...rows];
  return rows.map((r) => (r.label === "Participants" ? { label: r.label, value } : r));
}

export function parseParticipants(text: string): ParticipantLine[] {
  const found: ParticipantLine[] = [];
  for (const raw of lines(text)) {
    const m = PARTICIPANT_LINE.exec(raw.trim());
    if (m) found.push({ status: m[1] as ParticipantStatus, name: m[2].trim(), reason: capitalizeFirst(m[3].trim()) });
  }
  return found;
}

export function mentionedHandles(messages: readonly ChatMessage[]): Set<string> {
  const handles = new Set<string>();
  for (const m of messages) for (const h of m.text.matchAll(HANDLE)) handles.add(h[1].toLowerCase());
  return handles;
}

// A person who neither wrote nor was mentioned never shows, whatever the
// model says.
export function keepKnownParticipants(
  participants: readonly ParticipantLine[],
  messages: readonly ChatMessage[],
  currentUser: string | null,
): ParticipantLine[] {
  const known = new Set(messages.map((m) => folded(m.author)).filter((n) => n !== ""));
  if (currentUser !== null && !isBlank(currentUser)) known.add(folded(currentUser));
  const handles = mentionedHandles(messages);
  return participants.filter((p) => known.has(folded(p.name)) || words(p.name).some((w) => handles.has(w)));
}

export function addressedParticipants(kept: readonly ParticipantLine[]): ParticipantLine[] {
  return kept.filter((p) => p.status !== "not-addressed");
}

export function isUserUnmentioned(messages: readonly ChatMessage[], currentUser: string | null): boolean {
  if (currentUser === null || isBlank(currentUser)) return false;
  const u = folded(currentUser);
  if (messages.some((m) => folded(m.author) === u)) return false;
  const handles = mentionedHandles(messages);
  return !words(u).some((w) => handles.has(w));
}

export function isMarkedNotAddressed(kept: readonly ParticipantLine[], currentUser: string | null): boolean {
  if (currentUser === null || currentUser === "") return false;
  const u = folded(currentUser);
  return kept.some((p) => p.status === "not-addressed" && folded(p.name) === u);
}

export function userNotAddressed(
  analysis: string,
  messages: readonly ChatMessage[],
  currentUser: string | null,
): boolean {
  const handles = mentionedHandles(messages);
  if (BROADCAST_HANDLES.some((b) => handles.has(b))) return false;
  const kept = keepKnownParticipants(parseParticipants(analysis), messages, currentUser);
  return isUserUnmentioned(messages, currentUser) || isMarkedNotAddressed(kept, currentUser);
}

export function hasHealthLines(text: string): boolean {
  return lines(text).some((l) => l.trim().startsWith("ISSUE:") || l.trim().startsWith("HEALTH:"));
}

export function parseIssues(text: string): IssueLine[] {
  const issues: IssueLine[] = [];
  for (const raw of lines(text)) {
    const m = ISSUE_LINE.exec(raw.trim());
    if (!m || isBlank(m[2])) continue;
    issues.push({ group: m[1] as IssueGroup, text: capitalizeFirst(m[2].trim()) });
  }
  return issues;
}

export function parseHealth(text: string): HealthRating | null {
  for (const raw of lines(text)) {
    const m = HEALTH_LINE.exec(raw.trim());
    if (m) return { level: m[1] as HealthLevel, reason: capitalizeFirst(m[2].trim()) };
  }
  return null;
}

// Open issues never read as healthy; without issues the conversation is
// on track whatever level the model gave.
export function overallHealth(issues: readonly IssueLine[], health: HealthRating | null): HealthRating {
  if (issues.length > 0) {
    if (!health) return { level: "attention", reason: "" };
    return { level: health.level === "good" ? "attention" : health.level, reason: health.reason };
  }
  return { level: "good", reason: health?.reason ?? "" };
}

export function analysisLanguageCode(text: string): string {
  for (const raw of lines(text)) {
    const m = LANG_LINE.exec(raw.trim());
    if (m) return m[1].toLowerCase();
  }
  return "";
}

// With the interface on "auto" the health block and the warning speak the
// conversation's language, when it is one of ours.
export function analysisLocale(analysis: string, language: string): string {
  return uiLanguage(language === "auto" ? analysisLanguageCode(analysis) : language);
}

const AI_ERRORS: readonly [(text: string) => boolean, string][] = [
  [
    (t) => t.includes("connection refused") || t.includes("os error 111"),
    "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)",
  ],
  [(t) => t.includes("HTTP 401"), "Authentication error (HTTP 401). Check your AI backend config."],
  [(t) => t.includes("HTTP 404"), "Not found (HTTP 404). Check the selected model or endpoint in Settings."],
  [(t) => /HTTP 5\d\d/.test(t), "AI backend returned a server error. Try again."],
  [(t) => t.includes("timed out"), "Request timed out. The model may still be loading."],
];

// The server's own words travel in the body of a failure status: "HTTP
// nnn Reason: body".
const HTTP_FAILURE = /HTTP \d{3}[^:]*: ([\s\S]*)$/;
export const SERVER_MESSAGE_CHARS = 200;

// The `error.message` (or the `error` text) of a JSON failure body, or the
// `message` of vLLM's own error record (`"object":"error"`), cut on a
// character boundary; null when the body says nothing of the kind.
export function serverMessage(text: string): string | null {
  const body = HTTP_FAILURE.exec(text)?.[1];
  let error: unknown;
  try {
    const parsed = body === undefined ? null : (JSON.parse(body) as { error?: unknown; object?: unknown } | null);
    error = parsed?.object === "error" && parsed.error === undefined ? parsed : parsed?.error;
  } catch {
    return null;
  }
  const message = typeof error === "string" ? error : (error as { message?: unknown } | null | undefined)?.message;
  if (typeof message !== "string" || isBlank(message)) return null;
  const chars = [...message.trim()];
  return chars.length > SERVER_MESSAGE_CHARS ? `${chars.slice(0, SERVER_MESSAGE_CHARS).join("")}…` : chars.join("");
}

export function friendlyAiError(text: string): string {
  const friendly = AI_ERRORS.find(([matches]) => matches(text))?.[1] ?? text;
  const message = serverMessage(text);
  return message === null || friendly.includes(message) ? friendly : `${friendly} — ${message}`;
}

// A completed call that gave no reply text is told in the user's language.
export const NO_ANSWER = "The model sent no answer text.";
const NO_ANSWER_THINKING = `${NO_ANSWER} It spent its whole answer on thinking.`;

// What a failed model call shows.
export function aiFailureText(text: string, translate: (key: TextKey) => string): string {
  const t = text.trim();
  if (t === NO_ANSWER) return translate("note.noAnswer");
  if (t === NO_ANSWER_THINKING) return `${translate("note.noAnswer")} ${translate("note.spentOnThinking")}`;
  return friendlyAiError(text);
}

// The backend's texts for a reply the server finished before the model did
// (its length limit, its content filter, an abort): cut short, like one
// broken off.
const CUT_BY_SERVER =
  /^(?:The server's (?:length limit|content filter) stopped the answer|The server aborted the answer)\.$/;
const isCutByServer = (failure: string) => CUT_BY_SERVER.test(failure.trim());
// A reply broken off in the stream or cut by the server: the backend's
// words say which, as the detail under the user's.
export const isBrokenOff = (failure: string) => failure.startsWith("stream error:") || isCutByServer(failure);
