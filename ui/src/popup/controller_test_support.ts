// For the popup controller's tests: a controller started on the fake
// backend with a configuration and a read, and helpers that play the
// backend's model calls (pieces, ends, failures) and the showings.
import { defaultConfigFor, type Config } from "../config";
import type { FakeBridge } from "../fake_bridge";
import { PopupController } from "./popup_controller";
import { Backend, CHANNELS, ManualScheduler } from "./test_support";

export const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

export function config(change: Partial<Config> = {}): Config {
  return { ...defaultConfigFor(true), onboarded: true, model: "gemma3:4b", ...change };
}

export const MESSAGES = [
  { author: "Mai", time: "today 09:00", text: "Can we ship on Friday?", is_self: false, reactions: [] },
  { author: "Tuan", time: "today 09:05", text: "@linh what do you think?", is_self: false, reactions: [] },
];

export function read(change: Record<string, unknown> = {}) {
  return {
    trusted: true,
    pid: 42,
    conversation: "design-review",
    kind: "group",
    scope: "thread",
    messages: MESSAGES,
    note: "",
    coverage: { found: true, read: 2, total: null },
    currentUser: "Linh",
    ...change,
  };
}

export async function popup(cfg: Config = config()) {
  const bridge = new Backend()
    .answer("is_windows", true, true)
    .answer("list_channels", CHANNELS, true)
    .answer("load_config", cfg, true)
    .answer("set_last_source", null, true)
    .answer("open_settings", null, true);
  const scheduler = new ManualScheduler();
  const themes: string[] = [];
  const c = new PopupController(bridge, scheduler, (t) => themes.push(t));
  c.start();
  await flush();
  return { bridge, scheduler, c, themes };
}

export type Setup = Awaited<ReturnType<typeof popup>>;

export const aiCalls = (b: FakeBridge) => b.callsOf("ai_action").map((c) => c.args);
export const channelOf = (args: Record<string, unknown>) => (args.onChunk as { __channel__: number }).__channel__;

// The backend streams `pieces` on the n-th ai_action call's channel.
export function stream(b: FakeBridge, n: number, pieces: string[], from = 0): void {
  const id = channelOf(aiCalls(b)[n]);
  pieces.forEach((p, i) => b.send(id, from + i, p));
}

export async function show(s: Setup, trigger: string, detected: string | null) {
  s.bridge.answer("get_detected_source", detected);
  s.bridge.fire("popup-shown", { trigger }, "main");
  await flush();
}

// A hotkey showing over Slack whose read answers at once; the analysis
// call is left running.
export async function shownOverSlack(s: Setup, answer = read()) {
  s.bridge.answer("read_conversation", answer);
  await show(s, "hotkey", "slack");
}

export async function finishRun(s: Setup, n: number, text: string, pieces: string[] = [text]) {
  stream(s.bridge, n, pieces);
  s.scheduler.runFrames();
  s.bridge.resolvePending("ai_action", text);
  await flush();
}

// The backend's messages on the n-th ai_action call's channel: text
// pieces and signs of thinking, numbered from `from`.
export function send(b: FakeBridge, n: number, messages: unknown[], from = 0): void {
  const id = channelOf(aiCalls(b)[n]);
  messages.forEach((m, i) => b.send(id, from + i, m));
}
export const THINKING = { thinking: true };
// The backend's take-back: the pieces before it were the model's thoughts.
export const DROP = { thinking: true, drop: true };
export const NO_ANSWER = "The model sent no answer text.";
export const NO_ANSWER_THOUGHT = "The model sent no answer text. It spent its whole answer on thinking.";
export const CUT = "stream error: the answer ended before the server finished it";
export const AT_LENGTH = "The server's length limit stopped the answer.";
export const BY_FILTER = "The server's content filter stopped the answer.";
export const ABORTED = "The server aborted the answer.";
export const ctrlEnter = { key: "Enter", ctrl: true, meta: false, shift: false, editing: false };

// An analysis done, then a draft started (not yet answered).
export async function drafting(cfg?: Config) {
  const s = await popup(cfg);
  await shownOverSlack(s);
  await finishRun(s, 0, "Status: open");
  s.c.confirmDraft(true);
  await flush();
  return s;
}

// The n-th call streams `pieces`, the user presses Stop, and the backend
// answers the text so far.
export async function stopAfter(s: Setup, n: number, pieces: string[]) {
  send(s.bridge, n, pieces);
  s.c.stopGeneration();
  await flush();
  s.bridge.resolvePending("ai_action", pieces.join(""));
  await flush();
}
