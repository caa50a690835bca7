// The popup shows and hands on only what belongs to the answer in view: a
// new draft's own options, the verdict of the option shown, an analysis
// reused only when whole, and an answer with nothing visible told as none.
import { describe, expect, it } from "vitest";

import {
  AT_LENGTH,
  CUT,
  NO_ANSWER,
  aiCalls,
  ctrlEnter,
  drafting,
  finishRun,
  flush,
  popup,
  read,
  send,
  shownOverSlack,
  stopAfter,
  stream,
  type Setup,
} from "./controller_test_support";
import { REREAD_FADE_MS } from "./sources";

const OPTIONS = "OPTION:concise|Friday works.\nOPTION:detailed|Friday works, after QA.\nOPTION:clarifying|Which Friday?";
const CONCISE_VERDICT = "ON-POINT — covers the release date.";
const key = (name: string, change = {}) => ({ key: name, ctrl: false, meta: false, shift: false, editing: false, ...change });
const tab = key("Tab");
const ctrlR = key("r", { ctrl: true });

// A draft with three options, Concise shown with its verdict: calls 0
// (evaluate), 1 (draft) and 2 (verdict) have ended.
async function threeOptions(): Promise<Setup> {
  const s = await drafting();
  await finishRun(s, 1, OPTIONS);
  stream(s.bridge, 2, [CONCISE_VERDICT]);
  s.bridge.resolvePending("ai_action", "");
  await flush();
  expect(s.c.state).toMatchObject({ draftOptions: ["Friday works.", "Friday works, after QA.", "Which Friday?"], selectedTab: 0 });
  expect(s.c.state.verdict?.text).toBe(CONCISE_VERDICT);
  return s;
}

describe("a new draft's options", () => {
  // How the new draft (call 3) ends, and what it leaves in view.
  const ends: [string, (s: Setup) => void, { output: string; outputIncomplete: boolean; insertable: boolean }][] = [
    [
      "cut at the server's length limit",
      (s) => {
        send(s.bridge, 3, ["OPTION:concise|Sure, I"]);
        s.bridge.rejectPending("ai_action", AT_LENGTH);
      },
      { output: "Sure, I", outputIncomplete: true, insertable: false },
    ],
    [
      "failed before any text",
      (s) => s.bridge.rejectPending("ai_action", "request failed: connection refused"),
      { output: "", outputIncomplete: false, insertable: false },
    ],
    [
      "plain text without options",
      (s) => {
        send(s.bridge, 3, ["Sure, Friday works."]);
        s.bridge.resolvePending("ai_action", "");
      },
      { output: "Sure, Friday works.", outputIncomplete: false, insertable: true },
    ],
    [
      "two option lines only",
      (s) => {
        send(s.bridge, 3, ["OPTION:concise|Sure.\nOPTION:detailed|Sure, Friday."]);
        s.bridge.resolvePending("ai_action", "");
      },
      { output: "Sure.\nSure, Friday.", outputIncomplete: false, insertable: true },
    ],
  ];
  const starts: [string, (s: Setup) => void][] = [
    ["⟳", (s) => s.c.regenerate()],
    ["Ctrl+R", (s) => void s.c.handleKey(ctrlR)],
  ];
  const cases = ends.flatMap(([how, end, shown]) => starts.map(([by, start]) => [how, by, start, end, shown] as const));

  it.each(cases)("a redraft %s (by %s) shows no tab of the earlier draft, while it runs or after", async (_how, _by, start, end, shown) => {
    const s = await threeOptions();
    start(s);
    await flush();
    expect(s.c.state).toMatchObject({ busy: true, lastRun: "draft", draftOptions: null, selectedTab: 0, verdict: null });
    end(s);
    await flush();
    expect(s.c.state).toMatchObject({ busy: false, draftOptions: null, output: shown.output, outputIncomplete: shown.outputIncomplete });
    // Tab is no option key now: it neither puts an earlier option in place
    // nor asks a verdict of one.
    expect(s.c.handleKey(tab)).toBe(false);
    expect(s.c.handleKey(key("Tab", { shift: true }))).toBe(false);
    s.c.commitDraftTab(1);
    expect(s.c.state).toMatchObject({ output: shown.output, outputIncomplete: shown.outputIncomplete, verdict: null });
    expect(aiCalls(s.bridge).map((a) => a.action)).toEqual(["evaluate", "draft", "verdict", "draft"]);
    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" }, true);
    s.c.handleKey(ctrlEnter);
    await flush();
    expect(s.bridge.callsOf("insert_text").map((c) => c.args.text)).toEqual(shown.insertable ? [shown.output] : []);
  });

  it("a summary keeps the draft's options, hidden; the next draft replaces them", async () => {
    const s = await threeOptions();
    s.c.selectAction("summarize");
    await flush();
    await finishRun(s, 3, "Topic: launch");
    expect(s.c.state).toMatchObject({ lastRun: "summarize", draftOptions: ["Friday works.", "Friday works, after QA.", "Which Friday?"] });
    expect(s.c.handleKey(tab)).toBe(false);

    s.c.draft();
    await flush();
    expect(s.c.state.draftOptions).toBeNull();
    await finishRun(s, 4, "OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C");
    expect(s.c.state).toMatchObject({ draftOptions: ["A", "B", "C"], output: "A" });
    expect(s.c.handleKey(tab)).toBe(true);
    expect(s.c.state.output).toBe("B");
  });
});

describe("the verdict in view", () => {
  // The verdict call of Detailed (call 3), after Tab from Concise.
  it.each([
    ["cut at the server's length limit", (s: Setup) => s.bridge.rejectPending("ai_action", AT_LENGTH)],
    ["broken off", (s: Setup) => s.bridge.rejectPending("ai_action", CUT)],
    ["failed", (s: Setup) => s.bridge.rejectPending("ai_action", "request failed: connection refused")],
    ["with nothing visible", (s: Setup) => s.bridge.resolvePending("ai_action", "")],
  ])("stays while the next is asked; the next one %s takes it away", async (_how, end) => {
    const s = await threeOptions();
    expect(s.c.handleKey(tab)).toBe(true);
    // No flicker: the pill of Concise stays while Detailed's is asked.
    expect(s.c.state).toMatchObject({ output: "Friday works, after QA.", verdictBusy: true });
    expect(s.c.state.verdict?.text).toBe(CONCISE_VERDICT);
    expect(aiCalls(s.bridge)[3]).toMatchObject({ action: "verdict", draft: "Friday works, after QA." });
    stream(s.bridge, 3, ["\u200b\ufeff"]);
    end(s);
    await flush();
    expect(s.c.state).toMatchObject({ output: "Friday works, after QA.", verdict: null, verdictBusy: false });
  });

  it("is kept when a new check of the same option fails, and an answer about an option no longer shown is dropped", async () => {
    const s = await threeOptions();
    s.c.commitDraftTab(0);
    s.bridge.rejectPending("ai_action", AT_LENGTH);
    await flush();
    expect(s.c.state).toMatchObject({ verdictBusy: false, verdict: { kind: "good", text: CONCISE_VERDICT } });

    // Detailed, then Clarifying: Detailed's verdict comes while Clarifying is shown.
    s.c.handleKey(tab);
    s.c.handleKey(tab);
    stream(s.bridge, 4, ["OFF-TOPIC — about Detailed"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ output: "Which Friday?", verdictBusy: true, verdict: { kind: "good", text: CONCISE_VERDICT } });
    stream(s.bridge, 5, ["PARTIAL — asks which Friday"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ verdictBusy: false, verdict: { kind: "warn", text: "PARTIAL — asks which Friday" } });
  });
});

describe("an analysis cut short is not handed on as the analysis to reuse", () => {
  const cuts: [string, (s: Setup) => Promise<void>][] = [
    ["at the server's length limit", async (s) => {
      send(s.bridge, 0, ["Status: open\nCore question: Can"]);
      s.bridge.rejectPending("ai_action", AT_LENGTH);
      await flush();
    }],
    ["by a broken stream", async (s) => {
      send(s.bridge, 0, ["Status: open\nCore question: Can"]);
      s.bridge.rejectPending("ai_action", CUT);
      await flush();
    }],
    ["by the Stop button", (s) => stopAfter(s, 0, ["Status: open\nCore question: Can"])],
  ];

  it.each(cuts)("cut %s: the draft and its verdict are asked with no analysis; a whole one is reused", async (_how, cut) => {
    const s = await popup();
    await shownOverSlack(s);
    await cut(s);
    expect(s.c.state).toMatchObject({ analysis: "Status: open\nCore question: Can", analysisIncomplete: true, analysisDone: true });
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, OPTIONS);
    expect(aiCalls(s.bridge).slice(1).map((a) => [a.action, a.analysis])).toEqual([["draft", ""], ["verdict", ""]]);
    s.bridge.resolvePending("ai_action", "");
    await flush();

    s.c.retryAnalysis();
    await flush();
    await finishRun(s, 3, "Status: open\nCore question: Can we ship on Friday?");
    s.c.selectAction("summarize");
    await flush();
    expect(aiCalls(s.bridge)[4]).toMatchObject({ action: "summarize", analysis: "Status: open\nCore question: Can we ship on Friday?" });
  });
});

describe("an answer with nothing visible", () => {
  // U+0085 is white space that `trim()` keeps; the others draw nothing.
  const answers = ["\ufeff", "\u200b\u2060", "\n\u200d \u200e\n", "\u0085\u00a0\u3000", "\u202a\u2066\u2069\u202c"];
  // The backend's failure for it, or (an older backend, a server that ends
  // in order) a success.
  const endings: [string, (s: Setup, text: string) => void][] = [
    ["told by the backend", (s) => s.bridge.rejectPending("ai_action", NO_ANSWER)],
    ["answered as a success", (s, text) => s.bridge.resolvePending("ai_action", text)],
  ];
  const cases = answers.flatMap((text) => endings.map(([how, end]) => [text, how, end] as const));

  it.each(cases)("%j %s ends the analysis and the draft with \"The model sent no answer text.\"", async (text, _how, end) => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, [text]);
    s.scheduler.runFrames();
    end(s, text);
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "", analysisError: NO_ANSWER, analysisIncomplete: false, analysisDone: true, busy: false });

    s.c.confirmDraft(true);
    await flush();
    send(s.bridge, 1, [text]);
    s.scheduler.runFrames();
    end(s, text);
    await flush();
    expect(s.c.state).toMatchObject({ output: "", outputIncomplete: false, notice: { kind: "conn-err", text: NO_ANSWER }, busy: false });
    expect(aiCalls(s.bridge)).toHaveLength(2);
  });

  it("a run stopped before any visible text is no failure", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await stopAfter(s, 0, ["\u200b"]);
    expect(s.c.state).toMatchObject({ analysis: "", analysisError: null, analysisDone: true });
  });
});

// The window shows before its page hears of the showing, and the showing
// then asks which app is in front (and may fade the old analysis out) before
// it keeps or clears the outputs: the reply shown meanwhile is the earlier
// showing's, and the user may be in another conversation by now.
describe("a reply of the showing before", () => {
  const showings = [
    // The hotkey over a chat app clears the outputs and reads afresh.
    { trigger: "hotkey", detected: "slack", insertsAfter: [] as string[] },
    // The tray's "Suggest Reply" with a read keeps them: this showing's own.
    { trigger: "tray", detected: null, insertsAfter: ["Friday works."] },
  ];

  it.each(showings)("is not inserted until the $trigger showing has kept it or cleared it", async ({ trigger, detected, insertsAfter }) => {
    const s = await threeOptions();
    s.bridge.answer("insert_text", { inserted: false, copied: true, note: "" }, true);
    s.bridge.answer("read_conversation", read(), true);
    // Shown again; the backend has not yet said which app is in front.
    s.bridge.fire("popup-shown", { trigger }, "main");
    await flush();
    expect(s.c.state.output).toBe("Friday works.");
    s.c.handleKey(ctrlEnter);
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")).toHaveLength(0);

    // The hotkey's showing fades the old analysis out, the reply still shown;
    // the tray's has kept it.
    s.bridge.resolvePending("get_detected_source", detected);
    await flush();
    expect(s.c.state.output).toBe("Friday works.");
    s.c.handleKey(ctrlEnter);
    await flush();
    expect(s.bridge.callsOf("insert_text").map((c) => c.args.text)).toEqual(insertsAfter);
    s.scheduler.advance(REREAD_FADE_MS);
    await flush();
    expect(s.c.state.output).toBe(trigger === "hotkey" ? "" : "Friday works.");
  });
});
