import { describe, expect, it } from "vitest";

import type { Config } from "../config";
import {
  ABORTED,
  AT_LENGTH,
  BY_FILTER,
  CUT,
  DROP,
  MESSAGES,
  NO_ANSWER,
  NO_ANSWER_THOUGHT,
  THINKING,
  aiCalls,
  config,
  ctrlEnter,
  drafting,
  finishRun,
  flush,
  popup,
  read,
  send,
  show,
  shownOverSlack,
  stopAfter,
  stream,
} from "./controller_test_support";
import { PopupController } from "./popup_controller";
import { Backend, CHANNELS, ManualScheduler } from "./test_support";

describe("a showing over Slack: read, analysis, draft, verdict, insertion", () => {
  it("runs in order with the arguments the backend expects", async () => {
    const s = await popup();
    await shownOverSlack(s);
    expect(s.bridge.calls.map((c) => c.command).filter((c) => !["is_windows", "list_channels"].includes(c))).toEqual([
      "load_config",
      "get_detected_source",
      "load_config",
      "cancel_generation",
      "load_config",
      "set_last_source",
      "read_conversation",
      "begin_generation",
      "ai_action",
    ]);
    expect(s.bridge.callsOf("read_conversation")[0].args).toEqual({ app: "slack", scope: "auto" });
    expect(s.bridge.callsOf("set_last_source")[0].args).toEqual({ source: "slack" });
    const evaluate = aiCalls(s.bridge)[0];
    expect(Object.keys(evaluate)).toEqual([
      "generation", "endpoint", "model", "action", "messages", "scope",
      "input", "draft", "analysis", "language", "currentUser", "onChunk",
    ]);
    expect(evaluate).toMatchObject({
      generation: 2,
      endpoint: "http://localhost:1234",
      model: "gemma3:4b",
      action: "evaluate",
      messages: MESSAGES,
      scope: "thread",
      input: "",
      draft: "",
      analysis: "",
      language: "auto",
      currentUser: "Linh",
    });
    expect(s.c.state).toMatchObject({ activeSource: "slack", busy: true, streamingTarget: "analysis", reanalyzing: false });
    expect(s.c.state.currentRead?.messageCount).toBe(2);

    // Pieces are gathered at once and published at the next frame only.
    stream(s.bridge, 0, ["Status: ", "open\n", "HEALTH:good|fine"]);
    expect(s.c.state.analysis).toBe("");
    expect(s.scheduler.pendingFrames()).toBe(1);
    s.scheduler.runFrames();
    expect(s.c.state.analysis).toBe("Status: open\nHEALTH:good|fine");
    expect(s.c.state.analysisDone).toBe(false);
    s.bridge.resolvePending("ai_action", "ignored: the view builds the text from its pieces");
    await flush();
    expect(s.c.state).toMatchObject({ busy: false, analysisDone: true, streamingTarget: null });

    s.c.draft();
    await flush();
    const draft = aiCalls(s.bridge)[1];
    expect(draft).toMatchObject({ generation: 3, action: "draft", draft: "", analysis: "Status: open\nHEALTH:good|fine" });
    expect(s.c.state).toMatchObject({ lastRun: "draft", outputLabelKey: "out.reply", busy: true });
    await finishRun(s, 1, "", ["OPTION:concise|Friday works.\n", "OPTION:detailed|Friday works, after QA.\n", "OPTION:clarifying|Which Friday?"]);
    expect(s.c.state).toMatchObject({
      draftOptions: ["Friday works.", "Friday works, after QA.", "Which Friday?"],
      selectedTab: 0,
      output: "Friday works.",
      verdictBusy: true,
    });
    const verdict = aiCalls(s.bridge)[2];
    expect(verdict).toMatchObject({ generation: 3, action: "verdict", input: "", draft: "Friday works." });
    expect(s.bridge.callsOf("begin_generation")).toHaveLength(2);

    stream(s.bridge, 2, ["PARTIAL — ", "misses QA"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state.verdict).toEqual({ kind: "warn", text: "PARTIAL — misses QA" });
    expect(s.c.state.verdictBusy).toBe(false);

    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" });
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")[0].args).toEqual({ app: "slack", text: "Friday works.", scope: "thread", group: true });
    expect(s.bridge.hidden).toBe(1);
  });

  it("publishes at most once per frame however many pieces arrive, and once more at the end", async () => {
    const s = await popup();
    await shownOverSlack(s);
    let published = 0;
    s.c.subscribe(() => published++);
    const pieces = Array.from({ length: 2000 }, (_, i) => `${i % 10}`);
    stream(s.bridge, 0, pieces.slice(0, 1000));
    s.scheduler.runFrames();
    stream(s.bridge, 0, pieces.slice(1000), 1000);
    s.scheduler.runFrames();
    expect(published).toBe(2);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state.analysis).toBe(pieces.join(""));
  });
});

describe("publication", () => {
  it("a frame still pending when the run ends publishes nothing over the first option", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    stream(s.bridge, 1, ["OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C"]);
    expect(s.scheduler.pendingFrames()).toBe(1);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state.output).toBe("A");
    s.scheduler.runFrames();
    expect(s.c.state.output).toBe("A");
  });
});

describe("generations", () => {
  it("a new showing during a stream: the old stream changes nothing, the new read is analysed at once", async () => {
    const s = await popup();
    await shownOverSlack(s);
    stream(s.bridge, 0, ["Status: old"]);
    s.scheduler.runFrames();

    // The old analysis call has not returned (the model is still busy).
    await shownOverSlack(s, read({ conversation: "launch" }));
    s.scheduler.advance(150);
    await flush();
    expect(aiCalls(s.bridge)).toHaveLength(2);
    expect(aiCalls(s.bridge)[1].generation).toBe(4);
    expect(s.c.state).toMatchObject({ reanalyzing: false, busy: true, analysis: "" });

    stream(s.bridge, 0, ["and more"], 1);
    s.scheduler.runFrames();
    s.bridge.rejectPending("ai_action", "stream error: reset");
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "", busy: true, notice: null, analysisDone: false });

    // The stale end left the new run's guard in place.
    s.c.draft();
    await flush();
    expect(aiCalls(s.bridge)).toHaveLength(2);
    await finishRun(s, 1, "Status: new");
    expect(s.c.state).toMatchObject({ analysis: "Status: new", analysisDone: true, busy: false });
  });

  it("fades the analysis out for 150 ms before an automatic re-read", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: first");
    s.bridge.answer("read_conversation", read());
    s.bridge.answer("get_detected_source", "slack");
    s.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    await flush();
    expect(s.c.state).toMatchObject({ analysisFaded: true, reanalyzing: true, analysis: "Status: first" });
    expect(s.bridge.callsOf("read_conversation")).toHaveLength(1);
    s.scheduler.advance(149);
    await flush();
    expect(s.c.state.analysisFaded).toBe(true);
    s.scheduler.advance(1);
    await flush();
    expect(s.c.state.analysisFaded).toBe(false);
    expect(s.bridge.callsOf("read_conversation")).toHaveLength(2);
  });

  it("a run that goes stale without anything newer gives back the busy flag and the guard, and writes nothing else", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.selectAction("summarize");
    await flush();
    stream(s.bridge, 1, ["Topic: launch"]);
    s.scheduler.runFrames();

    // Read again: the thread is longer, so the full read takes a generation.
    s.bridge.answer("read_conversation", read({ coverage: { found: true, read: 2, total: 9 } }));
    void s.c.readSource();
    await flush();
    expect(s.bridge.callsOf("read_thread_full")[0].args).toMatchObject({ generation: 4, target: "slack" });
    stream(s.bridge, 1, ["\nDecision: none"], 1);
    s.scheduler.runFrames();
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ busy: false, output: "Topic: launch", streamingTarget: null, reading: true });

    s.bridge.resolvePending("read_thread_full", read({ messages: [...MESSAGES, MESSAGES[0]] }));
    await flush();
    expect(s.c.state).toMatchObject({ reading: false, output: "", lastRun: null, analysisDone: false });
    expect(aiCalls(s.bridge)).toHaveLength(3);
    expect(aiCalls(s.bridge)[2]).toMatchObject({ action: "evaluate", generation: 5 });
    expect((aiCalls(s.bridge)[2].messages as unknown[]).length).toBe(3);
  });

  it("an analysis turned away by a running action starts when that action ends", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.selectAction("summarize");
    await flush();
    s.bridge.answer("read_conversation", read({ conversation: "other" }));
    await s.c.readSource();
    expect(aiCalls(s.bridge)).toHaveLength(2);
    await finishRun(s, 1, "Topic: x");
    expect(aiCalls(s.bridge)).toHaveLength(3);
    expect(aiCalls(s.bridge)[2].action).toBe("evaluate");
  });

  it("the stop button ends the run as finished: options split, verdict asked on the run's generation", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    const before = s.c.generation;
    s.c.stopGeneration();
    await flush();
    expect(s.bridge.callsOf("cancel_generation")).toHaveLength(2);
    expect(s.c.generation).toBe(before);
    await finishRun(s, 1, "", ["OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|Wh"]);
    expect(s.c.state).toMatchObject({ busy: false, draftOptions: ["A", "B", "Wh"] });
    expect(aiCalls(s.bridge)[2]).toMatchObject({ action: "verdict", generation: before });
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ verdict: null, verdictBusy: false });
  });

  it("the stop button during a rewrite keeps the text so far and shows no verdict", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "Raw reply");
    s.c.selectAction("rewrite");
    s.c.setTone("formal");
    void s.c.runAction("rewrite");
    await flush();
    const g = s.c.generation;
    stream(s.bridge, 2, ["Dear team, "]);
    s.scheduler.runFrames();
    s.c.stopGeneration();
    await flush();
    s.bridge.resolvePending("ai_action", "Dear team, ");
    await flush();
    expect(s.c.state).toMatchObject({ busy: false, output: "Dear team, ", lastRun: "rewrite" });
    expect(aiCalls(s.bridge)[3]).toMatchObject({ action: "verdict", draft: "Dear team, ", generation: g });
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ verdict: null, verdictBusy: false });
  });

  it("a full-thread read reports progress of its own generation only, and a failure leaves the first read, said to be partial", async () => {
    const s = await popup();
    s.bridge.answer("read_conversation", read({ coverage: { found: true, read: 12, total: 80 }, note: "" }));
    await show(s, "hotkey", "slack");
    const progress = (s.bridge.callsOf("read_thread_full")[0].args.onProgress as { __channel__: number }).__channel__;
    s.bridge.send(progress, 0, { phase: "rewind", read: 12, total: 80 });
    expect(s.c.state.coverageNote).toBe("Reading 12/80…");
    s.bridge.send(progress, 1, { phase: "play", read: 40, total: null });
    expect(s.c.state.coverageNote).toBe("Reading 40…");
    s.bridge.rejectPending("read_thread_full", "No Slack thread is open — open the thread and try again.");
    await flush();
    expect(s.c.state.notice).toEqual({
      kind: "err",
      text: "Only 2 of 80 messages were read: the analysis covers those alone. Press Read again for the whole thread.",
      detail: "No Slack thread is open — open the thread and try again.",
    });
    expect(s.c.state.currentRead?.coverage).toEqual({ found: true, read: 12, total: 80 });
    // The analysis of the first read starts and leaves the read's notice.
    expect(aiCalls(s.bridge)).toHaveLength(1);
    expect(s.c.state.busy).toBe(true);
  });
});

describe("showings and reads", () => {
  it("a tray showing with a read preserves everything, a running action included", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await show(s, "tray", null);
    expect(s.bridge.callsOf("cancel_generation")).toHaveLength(1);
    expect(s.c.state.busy).toBe(true);
    stream(s.bridge, 0, ["Status: still"]);
    s.scheduler.runFrames();
    expect(s.c.state.analysis).toBe("Status: still");
  });

  it("no app in front: the last source is taken and nothing is read; a second showing meanwhile is ignored", async () => {
    const s = await popup(config({ lastSource: "zalo" }));
    s.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    s.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    s.bridge.resolvePending("get_detected_source", null);
    await flush();
    expect(s.bridge.callsOf("get_detected_source")).toHaveLength(1);
    expect(s.c.state.activeSource).toBe("zalo");
    expect(s.bridge.callsOf("read_conversation")).toEqual([]);
    // Each showing still reloads the configuration.
    expect(s.bridge.callsOf("load_config")).toHaveLength(4);
  });

  it("a stored last source that names no channel counts as none", async () => {
    const s = await popup({ ...config(), lastSource: "teams" } as unknown as Config);
    await show(s, "hotkey", null);
    expect(s.c.state.activeSource).toBeNull();
    expect(s.bridge.callsOf("set_last_source")).toEqual([]);
    expect(s.c.state.model).toBe("gemma3:4b");
  });

  it("a detected Simulator is chosen but never read by itself; a failed detection counts as none", async () => {
    const s = await popup();
    await show(s, "hotkey", "sim");
    expect(s.c.state.activeSource).toBe("sim");
    expect(s.bridge.callsOf("read_conversation")).toEqual([]);
    s.bridge.fail("get_detected_source", "poisoned");
    s.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    await flush();
    expect(s.c.state.activeSource).toBe("sim");
  });

  it("a failed read keeps the previous read; a read without a conversation or messages starts no analysis", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.bridge.fail("read_conversation", "Couldn't read Slack: UI Automation did not answer in time");
    await s.c.readSource();
    expect(s.c.state.notice).toEqual({
      kind: "err",
      text: "Couldn't read Slack. Bring it to the front, then press Read again.",
      detail: "Couldn't read Slack: UI Automation did not answer in time",
    });
    expect(s.c.state.analysis).toBe("Status: open");
    expect(s.c.state.reading).toBe(false);

    // Nothing found tells one thing: the channel's reason, else the general one.
    const notFound = { messages: [], coverage: { found: false, read: 0, total: null } };
    s.bridge.answer("read_conversation", read({ ...notFound, note: "Slack isn't running (or its window is hidden)." }));
    await s.c.readSource();
    expect(s.c.state).toMatchObject({
      notice: { kind: "err", text: "Slack isn't running (or its window is hidden)." },
      coverageNote: null,
      analysis: "",
      reanalyzing: false,
    });
    s.bridge.answer("read_conversation", read({ ...notFound, note: "" }));
    await s.c.readSource();
    expect(s.c.state).toMatchObject({
      notice: { kind: "err", text: "No thread found. Click inside a Slack thread and try again." },
      coverageNote: null,
    });
    expect(aiCalls(s.bridge)).toHaveLength(1);
  });

  it("a channel list that could not be had says why and is asked again on Retry", async () => {
    const bridge = new Backend()
      .answer("is_windows", true, true)
      .answer("load_config", config(), true)
      .fail("list_channels", "Command list_channels not found");
    const c = new PopupController(bridge, new ManualScheduler(), () => undefined);
    c.start();
    await flush();
    expect(c.state).toMatchObject({ channelsLoaded: true, channelList: [], channelsError: "Command list_channels not found" });
    bridge.answer("list_channels", CHANNELS);
    await c.loadChannels();
    expect(c.state).toMatchObject({ channelsLoaded: true, channelList: CHANNELS, channelsError: null });
    c.stop();
  });

  it("tells a failed read and a failed insertion in the interface's language", async () => {
    const s = await popup(config({ language: "de" }));
    s.bridge.answer("read_conversation", read({ kind: "dm", scope: "entire" }));
    await show(s, "hotkey", "zalo");
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "Gern, Freitag.");
    s.bridge.answer("insert_text", { inserted: false, copied: false, note: "Zalo is not the foreground window" });
    await s.c.insertReply();
    expect(s.c.state.notice?.text).toBe(
      "Einfügen in Zalo fehlgeschlagen. Holen Sie die App nach vorn und drücken Sie erneut auf Einfügen.",
    );
    s.bridge.fail("read_conversation", "Couldn't read Zalo: the message list is gone");
    await s.c.readSource();
    expect(s.c.state.notice).toEqual({
      kind: "err",
      text: "Zalo konnte nicht gelesen werden. Holen Sie die App nach vorn und drücken Sie erneut auf Lesen.",
      detail: "Couldn't read Zalo: the message list is gone",
    });
  });

  it("picking a source stores it and reads nothing; a failed store is an error notice", async () => {
    const s = await popup();
    s.bridge.fail("set_last_source", "unknown source: x");
    await s.c.pickSource("whatsapp");
    expect(s.c.state.activeSource).toBe("whatsapp");
    expect(s.c.state.notice).toEqual({ kind: "err", text: "This choice wasn't saved.", detail: "unknown source: x" });
    expect(s.bridge.callsOf("read_conversation")).toEqual([]);
  });

  it("takes the model settings and the theme from each configuration it loads", async () => {
    const s = await popup(config({ endpoint: "http://127.0.0.1:11434", language: "de", theme: "dark" }));
    expect(s.c.state).toMatchObject({ endpoint: "http://127.0.0.1:11434", language: "de" });
    expect(s.themes).toEqual(["dark"]);
    await shownOverSlack(s);
    expect(aiCalls(s.bridge)[0].language).toBe("German");
  });
});

describe("runs and their failures", () => {
  it.each([
    ["request failed: connection refused", "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)"],
    ["request failed: tcp connect error: os error 111", "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)"],
    ["HTTP 401: Unauthorized: ", "Authentication error (HTTP 401). Check your AI backend config."],
    ["HTTP 404: Not Found: model 'x' not found", "Not found (HTTP 404). Check the selected model or endpoint in Settings."],
    ["HTTP 503: Service Unavailable: loading", "AI backend returned a server error. Try again."],
    ["request failed: operation timed out", "Request timed out. The model may still be loading."],
    ["endpoint must be localhost (127.0.0.1 / localhost)", "endpoint must be localhost (127.0.0.1 / localhost)"],
  ])("a failed analysis %j is told in its panel, the output actions become available", async (error, shown) => {
    const s = await popup();
    await shownOverSlack(s);
    stream(s.bridge, 0, ["Status: half"]);
    s.bridge.rejectPending("ai_action", error);
    await flush();
    expect(s.c.state).toMatchObject({ analysisError: shown, notice: null, analysis: "Status: half", busy: false, analysisDone: true });
  });

  it("Retry analyses the read again, and a new read starts without the failure", async () => {
    const s = await popup();
    await shownOverSlack(s);
    s.bridge.rejectPending("ai_action", "request failed: connection refused");
    await flush();
    s.c.retryAnalysis();
    await flush();
    expect(aiCalls(s.bridge).map((a) => a.action)).toEqual(["evaluate", "evaluate"]);
    expect(s.c.state).toMatchObject({ analysisError: null, busy: true, streamingTarget: "analysis" });
    s.bridge.rejectPending("ai_action", "HTTP 503: Service Unavailable: loading");
    await flush();
    expect(s.c.state.analysisError).toBe("AI backend returned a server error. Try again.");
    s.bridge.answer("read_conversation", read());
    await s.c.readSource();
    expect(s.c.state.analysisError).toBeNull();
  });

  it("turns the draft into a prompt when the user is not addressed; Retry drafts again without it", async () => {
    const s = await popup();
    await shownOverSlack(s, read({ currentUser: "Khanh" }));
    await finishRun(s, 0, "Status: open");
    s.c.draft();
    expect(s.c.state.confirmingDraft).toBe(true);
    s.c.confirmDraft(false);
    await flush();
    expect(aiCalls(s.bridge)).toHaveLength(1);
    s.c.draft();
    s.c.confirmDraft(true);
    await flush();
    s.bridge.rejectPending("ai_action", "HTTP 404: Not Found: no model");
    await flush();
    expect(s.c.state.notice?.kind).toBe("conn-err");
    s.c.regenerate();
    await flush();
    expect(s.c.state.confirmingDraft).toBe(false);
    expect(aiCalls(s.bridge).map((a) => a.action)).toEqual(["evaluate", "draft", "draft"]);
  });

  it("refuses without a read, and a rewrite without a draft", async () => {
    const s = await popup();
    await s.c.runAction("summarize");
    expect(s.c.state.notice).toEqual({ kind: "err", text: "Read a conversation first." });
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    await s.c.runAction("rewrite");
    expect(s.c.state.notice).toEqual({ kind: "err", text: "Draft a reply first, then rewrite it." });
    expect(aiCalls(s.bridge)).toHaveLength(1);
  });

  it("shows the slow notice after five seconds without an end", async () => {
    const s = await popup();
    await shownOverSlack(s);
    s.scheduler.advance(4999);
    expect(s.c.state.slow).toBe(false);
    s.scheduler.advance(1);
    expect(s.c.state.slow).toBe(true);
    await finishRun(s, 0, "x");
    expect(s.c.state.slow).toBe(false);
  });

  it("rewrites the summary in the tone asked, then asks for a verdict", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.selectAction("summarize");
    await flush();
    await finishRun(s, 1, "Topic: launch");
    s.c.selectAction("rewrite");
    s.c.setTone(" formal ");
    void s.c.runAction("rewrite");
    await flush();
    expect(aiCalls(s.bridge)[2]).toMatchObject({ action: "rewrite", input: " formal ", draft: "Topic: launch" });
    await finishRun(s, 2, "Dear team");
    expect(s.c.state).toMatchObject({ lastRun: "rewrite", output: "Dear team", verdictBusy: true });
    expect(aiCalls(s.bridge)[3]).toMatchObject({ action: "verdict", draft: "Dear team" });
  });
});

describe("thinking models and stalls", () => {
  it("says the model thinks until its first text, and counts the slow notice from the last sign of life", async () => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, [THINKING]);
    expect(s.c.state).toMatchObject({ thinking: true, busy: true, analysis: "" });
    for (let i = 1; i <= 3; i++) {
      s.scheduler.advance(4000);
      send(s.bridge, 0, [THINKING], i);
    }
    expect(s.c.state.slow).toBe(false);
    // Anything else on the channel is no sign of life.
    send(s.bridge, 0, [{ other: 1 }, 42, null], 4);
    s.scheduler.advance(5000);
    expect(s.c.state).toMatchObject({ slow: true, thinking: true });
    send(s.bridge, 0, [THINKING], 7);
    expect(s.c.state.slow).toBe(false);
    // The first text ends the thinking at the frame that shows it; a later
    // sign of thinking brings nothing back.
    send(s.bridge, 0, ["Status: open", THINKING], 8);
    expect(s.c.state.thinking).toBe(true);
    s.scheduler.runFrames();
    expect(s.c.state).toMatchObject({ thinking: false, analysis: "Status: open" });
    s.bridge.resolvePending("ai_action", "Status: open");
    await flush();
    expect(s.c.state).toMatchObject({ thinking: false, busy: false, analysisIncomplete: false, analysisError: null });
  });

  it("takes back the thoughts it showed when the backend drops them, and keeps the reply alone", async () => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, ["The user ", "asks about"]);
    s.scheduler.runFrames();
    expect(s.c.state).toMatchObject({ analysis: "The user asks about", thinking: false });
    // Taken back at once, not at the next frame: thinking again.
    send(s.bridge, 0, [DROP], 2);
    expect(s.c.state).toMatchObject({ analysis: "", thinking: true, busy: true });
    send(s.bridge, 0, ["Status: open"], 3);
    s.scheduler.runFrames();
    expect(s.c.state).toMatchObject({ analysis: "Status: open", thinking: false });
    s.bridge.resolvePending("ai_action", "Status: open");
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "Status: open", analysisIncomplete: false, busy: false });

    // A draft: thoughts shown, dropped before the frame that would show the
    // rest of them, then the options; nothing of the thoughts is inserted.
    s.c.confirmDraft(true);
    await flush();
    send(s.bridge, 1, ["I should offer", " Friday.\n"]);
    s.scheduler.runFrames();
    expect(s.c.state.output).toBe("I should offer Friday.\n");
    send(s.bridge, 1, [" Maybe", DROP, "OPTION:concise|Friday works.\n", "OPTION:detailed|Friday, after QA.\n"], 2);
    send(s.bridge, 1, ["OPTION:clarifying|Which Friday?"], 6);
    s.scheduler.runFrames();
    expect(s.c.state.output).toBe("OPTION:concise|Friday works.\nOPTION:detailed|Friday, after QA.\nOPTION:clarifying|Which Friday?");
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({
      draftOptions: ["Friday works.", "Friday, after QA.", "Which Friday?"],
      output: "Friday works.",
      outputIncomplete: false,
    });

    // The verdict that follows judges the reply alone too.
    send(s.bridge, 2, ["It is on point", DROP, "PARTIAL — ", "misses QA"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state.verdict).toEqual({ kind: "warn", text: "PARTIAL — misses QA" });

    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" });
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")[0].args).toMatchObject({ text: "Friday works." });
  });

  it("a run that fails after a take-back keeps only the reply after it, marked cut short", async () => {
    const s = await drafting();
    s.c.selectAction("summarize");
    await flush();
    send(s.bridge, 1, ["Thinking it over"]);
    s.scheduler.runFrames();
    send(s.bridge, 1, [DROP, "Topic: launch"], 1);
    s.bridge.rejectPending("ai_action", CUT);
    await flush();
    expect(s.c.state).toMatchObject({ output: "Topic: launch", outputIncomplete: true, thinking: false, busy: false });
  });

  it("keeps the run busy through a stall after the first piece and raises the slow notice again after each quiet spell", async () => {
    const s = await drafting();
    s.c.selectAction("summarize");
    await flush();
    send(s.bridge, 1, ["Topic: launch"]);
    s.scheduler.runFrames();
    s.scheduler.advance(4999);
    expect(s.c.state.slow).toBe(false);
    s.scheduler.advance(1);
    expect(s.c.state).toMatchObject({ slow: true, busy: true, streamingTarget: "output", output: "Topic: launch" });
    send(s.bridge, 1, ["\nDecision: "], 1);
    expect(s.c.state.slow).toBe(false);
    s.scheduler.advance(3000);
    send(s.bridge, 1, ["Friday"], 2);
    s.scheduler.advance(4999);
    expect(s.c.state.slow).toBe(false);
    s.scheduler.advance(1);
    expect(s.c.state.slow).toBe(true);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ slow: false, busy: false, outputIncomplete: false });
    // No timer of the ended run is left to raise it.
    s.scheduler.advance(10_000);
    expect(s.c.state.slow).toBe(false);
  });

  it.each([
    ["en", NO_ANSWER, "The model sent no answer text."],
    ["en", NO_ANSWER_THOUGHT, "The model sent no answer text. It spent its whole answer on thinking."],
    ["de", NO_ANSWER_THOUGHT, "Das Modell hat keinen Antworttext gesendet. Es hat seine ganze Antwort mit Nachdenken verbraucht."],
    ["vi", NO_ANSWER, "Mô hình không gửi văn bản trả lời nào."],
  ])("an analysis in %s that thought and answered %j fails in the user's language", async (language, failure, shown) => {
    const s = await popup(config({ language }));
    await shownOverSlack(s);
    send(s.bridge, 0, [THINKING, THINKING]);
    s.bridge.rejectPending("ai_action", failure);
    await flush();
    expect(s.c.state).toMatchObject({
      analysisError: shown,
      analysis: "",
      analysisIncomplete: false,
      thinking: false,
      busy: false,
      analysisDone: true,
    });
  });

  it("an answer of white space alone leaves no text to show, in the analysis or the output", async () => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, ["\n".repeat(150)]);
    s.scheduler.runFrames();
    s.bridge.rejectPending("ai_action", NO_ANSWER);
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "", analysisError: NO_ANSWER, analysisIncomplete: false });

    s.c.retryAnalysis();
    await flush();
    await finishRun(s, 1, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    send(s.bridge, 2, ["\n \n", "\t\n"]);
    s.scheduler.runFrames();
    s.bridge.rejectPending("ai_action", NO_ANSWER);
    await flush();
    expect(s.c.state).toMatchObject({ output: "", outputIncomplete: false, notice: { kind: "conn-err", text: NO_ANSWER } });
  });

  it("a draft that thought and answered nothing is a failure notice, never an empty reply", async () => {
    const s = await drafting(config({ language: "fr" }));
    send(s.bridge, 1, [THINKING]);
    s.bridge.rejectPending("ai_action", NO_ANSWER_THOUGHT);
    await flush();
    expect(s.c.state).toMatchObject({
      notice: { kind: "conn-err", text: "Le modèle n’a envoyé aucun texte de réponse. Il a consacré toute sa réponse à la réflexion." },
      output: "",
      outputIncomplete: false,
      thinking: false,
      busy: false,
    });
    expect(aiCalls(s.bridge)).toHaveLength(2);
  });
});

describe("texts cut short", () => {
  // Broken off, or stopped by the server at one of its limits: told in the
  // user's words as broken off, which limit in the backend's.
  it.each([
    ["en", CUT, "The model's answer broke off."],
    ["de", AT_LENGTH, "Die Antwort des Modells brach ab."],
    ["en", BY_FILTER, "The model's answer broke off."],
    ["en", ABORTED, "The model's answer broke off."],
  ])("a draft in %s cut by %j shows without markup, marked incomplete, and cannot be inserted until regenerated", async (language, failure, told) => {
    const s = await drafting(config({ language }));
    send(s.bridge, 1, ["OPTION:concise|Yes, I'll take care of it ", "today and let you know once"]);
    s.scheduler.runFrames();
    s.bridge.rejectPending("ai_action", failure);
    await flush();
    expect(s.c.state).toMatchObject({
      output: "Yes, I'll take care of it today and let you know once",
      outputIncomplete: true,
      draftOptions: null,
      verdictBusy: false,
      busy: false,
      notice: { kind: "conn-err", text: told, detail: failure },
    });
    expect(aiCalls(s.bridge)).toHaveLength(2);
    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" }, true);
    expect(s.c.handleKey(ctrlEnter)).toBe(true);
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")).toEqual([]);

    s.c.regenerate();
    await flush();
    expect(s.c.state).toMatchObject({ outputIncomplete: false, busy: true, output: "" });
    await finishRun(s, 2, "OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C");
    expect(s.c.state).toMatchObject({ output: "A", outputIncomplete: false });
    s.c.handleKey(ctrlEnter);
    await flush();
    expect(s.bridge.callsOf("insert_text")[0].args.text).toBe("A");
  });

  it("a draft with three options cut by a failure gets no options and stays marked", async () => {
    const s = await drafting();
    send(s.bridge, 1, ["OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|Wh"]);
    s.bridge.rejectPending("ai_action", "stream error: context shift is disabled");
    await flush();
    expect(s.c.state).toMatchObject({ output: "A\nB\nWh", draftOptions: null, outputIncomplete: true });
  });

  it("a rewrite cut by a failure asks no verdict and cannot be inserted; one stopped can", async () => {
    const s = await drafting();
    await finishRun(s, 1, "Raw reply");
    s.c.selectAction("rewrite");
    void s.c.runAction("rewrite");
    await flush();
    send(s.bridge, 2, ["Dear team, "]);
    s.bridge.rejectPending("ai_action", CUT);
    await flush();
    expect(s.c.state).toMatchObject({ output: "Dear team, ", outputIncomplete: true, verdictBusy: false, lastRun: "rewrite" });
    expect(aiCalls(s.bridge)).toHaveLength(3);

    void s.c.runAction("rewrite");
    await flush();
    await stopAfter(s, 3, ["Dear team, "]);
    expect(s.c.state).toMatchObject({ output: "Dear team, ", outputIncomplete: false, verdictBusy: true });
  });

  it("a stopped draft keeps its rules: its text without markup, insertable", async () => {
    const s = await drafting();
    await stopAfter(s, 1, ["OPTION:concise|Sure, Fri"]);
    expect(s.c.state).toMatchObject({ output: "Sure, Fri", outputIncomplete: false, busy: false });
    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" });
    s.c.handleKey(ctrlEnter);
    await flush();
    expect(s.bridge.callsOf("insert_text")[0].args.text).toBe("Sure, Fri");
  });

  it("an analysis or a summary cut by a failure or a stop is marked incomplete", async () => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, ["Core question: Can you send me the"]);
    s.bridge.rejectPending("ai_action", CUT);
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "Core question: Can you send me the", analysisIncomplete: true, analysisError: CUT });

    s.c.retryAnalysis();
    await flush();
    expect(s.c.state.analysisIncomplete).toBe(false);
    await stopAfter(s, 1, ["Status: open\nCore question: Can"]);
    expect(s.c.state).toMatchObject({ analysisIncomplete: true, analysisError: null, analysisDone: true });

    s.c.selectAction("summarize");
    await flush();
    send(s.bridge, 2, ["Topic: launch\nDecision: ship on"]);
    s.bridge.rejectPending("ai_action", "stream error: context shift is disabled");
    await flush();
    expect(s.c.state).toMatchObject({ output: "Topic: launch\nDecision: ship on", outputIncomplete: true });
    s.c.regenerate();
    await flush();
    await stopAfter(s, 3, ["Topic: launch"]);
    expect(s.c.state).toMatchObject({ output: "Topic: launch", outputIncomplete: true });

    // A new read starts without the marks.
    s.bridge.answer("read_conversation", read({ conversation: "other" }));
    await s.c.readSource();
    expect(s.c.state).toMatchObject({ analysisIncomplete: false, outputIncomplete: false });
  });

  it("an analysis the server stopped at its limit keeps its text, marked, with the server's reason", async () => {
    const s = await popup();
    await shownOverSlack(s);
    send(s.bridge, 0, ["Status: open\nCore question: Can"]);
    s.bridge.rejectPending("ai_action", AT_LENGTH);
    await flush();
    expect(s.c.state).toMatchObject({
      analysis: "Status: open\nCore question: Can",
      analysisIncomplete: true,
      analysisError: AT_LENGTH,
      analysisDone: true,
    });
  });

  it("nothing is marked when nothing arrived, when the stop could not be asked, or when the run went stale", async () => {
    const s = await popup();
    await shownOverSlack(s);
    s.c.stopGeneration();
    await flush();
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ analysis: "", analysisIncomplete: false });

    s.c.retryAnalysis();
    await flush();
    s.bridge.fail("cancel_generation", "no backend");
    await stopAfter(s, 1, ["Status: open"]);
    expect(s.c.state).toMatchObject({ analysis: "Status: open", analysisIncomplete: false });

    s.c.selectAction("summarize");
    await flush();
    send(s.bridge, 2, ["Topic: old"]);
    // A longer thread: its full read takes a generation.
    s.bridge.answer("read_conversation", read({ coverage: { found: true, read: 2, total: 9 } }));
    void s.c.readSource();
    await flush();
    s.bridge.rejectPending("ai_action", CUT);
    await flush();
    expect(s.c.state).toMatchObject({ outputIncomplete: false, notice: null });
  });
});

describe("verdicts", () => {
  async function drafted() {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C");
    return s;
  }

  it("a tab change asks again on the same generation; only the verdict of the option shown sets the pill", async () => {
    const s = await drafted();
    s.c.commitDraftTab(1);
    expect(s.c.state.output).toBe("B");
    const [first, second] = aiCalls(s.bridge).slice(2);
    expect(second).toMatchObject({ action: "verdict", draft: "B", generation: first.generation });
    stream(s.bridge, 3, ["ON-POINT — b"]);
    stream(s.bridge, 2, ["OFF-TOPIC — a"]);
    // The verdict of A, which is no longer shown, ends first: no pill.
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ verdict: null, verdictBusy: true });
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state.verdict).toEqual({ kind: "good", text: "ON-POINT — b" });
  });

  it("a new run makes a pending verdict stale; a failed verdict of the option shown takes the pill of another away", async () => {
    const s = await drafted();
    stream(s.bridge, 2, ["PARTIAL — a"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    s.c.commitDraftTab(2);
    s.bridge.rejectPending("ai_action", "stream error: x");
    await flush();
    expect(s.c.state).toMatchObject({ output: "C", verdict: null, verdictBusy: false });

    s.c.commitDraftTab(0);
    s.c.regenerate();
    await flush();
    expect(s.c.state).toMatchObject({ verdict: null, verdictBusy: false });
    stream(s.bridge, 4, ["ON-POINT — late"]);
    s.bridge.resolvePending("ai_action", "");
    await flush();
    expect(s.c.state).toMatchObject({ verdict: null, verdictBusy: false, busy: true });
  });
});

describe("insertion", () => {
  const cases: [string, string, unknown, string | null, unknown][] = [
    ["Slack inserted", "slack", { inserted: true, copied: false, note: "" }, "hidden", null],
    ["Zalo inserted", "zalo", { inserted: true, copied: false, note: "" }, null, { kind: "info", text: "Inserted into Zalo — review, then send." }],
    ["WhatsApp inserted", "whatsapp", { inserted: true, copied: false, note: "" }, null, { kind: "info", text: "Inserted into WhatsApp — review, then send." }],
    ["copied without a note", "zalo", { inserted: false, copied: true, note: "" }, null, { kind: "info", text: "Copied — paste with Ctrl+V" }],
    ["copied with a note", "slack", { inserted: false, copied: true, note: "Paste it yourself." }, null, { kind: "info", text: "Paste it yourself." }],
    ["neither", "zalo", { inserted: false, copied: false, note: "Zalo is not the foreground window" }, null, {
      kind: "err",
      text: "Couldn't insert into Zalo. Bring it to the front, then press Insert again.",
      detail: "Zalo is not the foreground window",
    }],
    ["neither, without a note", "whatsapp", { inserted: false, copied: false, note: "" }, null, {
      kind: "err",
      text: "Couldn't insert into WhatsApp. Bring it to the front, then press Insert again.",
    }],
  ];
  it.each(cases)("%s", async (_name, app, answer, hidden, notice) => {
    const s = await popup();
    s.bridge.answer("read_conversation", read({ kind: "dm", scope: "entire" }));
    await show(s, "hotkey", app);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "  Sure, Friday.\n");
    s.bridge.answer("insert_text", answer);
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")[0].args).toEqual({ app, text: "  Sure, Friday.\n", scope: "entire", group: false });
    expect(s.bridge.hidden).toBe(hidden ? 1 : 0);
    expect(s.c.state.notice).toEqual(notice);
  });

  it("a draft without three options stays whole but for its markup, asks no verdict and can be inserted", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "OPTION:concise|A\nOPTION:detailed|B");
    expect(s.c.state).toMatchObject({ output: "A\nB", draftOptions: null, verdictBusy: false, lastRun: "draft" });
    expect(aiCalls(s.bridge)).toHaveLength(2);
    s.bridge.answer("insert_text", { inserted: false, copied: true, note: "" });
    expect(s.c.handleKey({ key: "Enter", ctrl: true, meta: false, shift: false, editing: false })).toBe(true);
    await flush();
    expect(s.bridge.callsOf("insert_text")[0].args).toEqual({ app: "slack", text: "A\nB", scope: "thread", group: true });
    expect(s.c.state.notice).toEqual({ kind: "info", text: "Copied — paste with Ctrl+V" });
  });

  it("a failed insertion is an error notice; nothing to insert does nothing", async () => {
    const s = await popup();
    await s.c.insertReply();
    expect(s.bridge.callsOf("insert_text")).toEqual([]);
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "Raw text only");
    s.bridge.fail("insert_text", "insert_text join error: panicked");
    await s.c.insertReply();
    expect(s.c.state.notice).toEqual({
      kind: "err",
      text: "Couldn't insert into Slack. Bring it to the front, then press Insert again.",
      detail: "insert_text join error: panicked",
    });
  });
});

describe("keys and focus", () => {
  const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; editing: boolean }> = {}) => ({
    key: k,
    ctrl: false,
    meta: false,
    shift: false,
    editing: false,
    ...mods,
  });

  it("suppresses Ctrl+Enter and Ctrl+R always, acting only when allowed", async () => {
    const s = await popup();
    expect(s.c.handleKey(key("Enter", { ctrl: true }))).toBe(true);
    expect(s.c.handleKey(key("r", { meta: true }))).toBe(true);
    expect(s.c.handleKey(key("R", { ctrl: true }))).toBe(true);
    expect(s.c.handleKey(key("Tab"))).toBe(false);
    expect(s.c.handleKey(key("Escape"))).toBe(false);
    await flush();
    expect(s.bridge.hidden).toBe(1);
    expect(s.bridge.callsOf("insert_text")).toEqual([]);
    expect(s.bridge.callsOf("begin_generation")).toEqual([]);
  });

  it("steps through the options with Tab and Shift+Tab, not while typing; Ctrl+R redrafts, Ctrl+Enter inserts", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    expect(s.c.handleKey(key("r", { ctrl: true }))).toBe(true);
    await flush();
    expect(aiCalls(s.bridge)).toHaveLength(2);
    await finishRun(s, 1, "OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C");
    expect(s.c.handleKey(key("Tab", { editing: true }))).toBe(false);
    expect(s.c.state.selectedTab).toBe(0);
    expect(s.c.handleKey(key("Tab", { shift: true }))).toBe(true);
    expect(s.c.state.output).toBe("C");
    expect(s.c.handleKey(key("Tab"))).toBe(true);
    expect(s.c.handleKey(key("Tab"))).toBe(true);
    expect(s.c.state.output).toBe("B");
    s.bridge.answer("insert_text", { inserted: true, copied: false, note: "" });
    s.c.handleKey(key("Enter", { meta: true }));
    await flush();
    expect(s.bridge.callsOf("insert_text")[0].args.text).toBe("B");
  });

  it("Ctrl+Enter that starts a rewrite from the tone field inserts nothing", async () => {
    const s = await popup();
    await shownOverSlack(s);
    await finishRun(s, 0, "Status: open");
    s.c.confirmDraft(true);
    await flush();
    await finishRun(s, 1, "Hello there");
    s.c.selectAction("rewrite");
    s.c.setTone("formal");
    // The field's own handler runs first, then the page's key rule.
    void s.c.runAction("rewrite");
    expect(s.c.handleKey(key("Enter", { ctrl: true }))).toBe(true);
    await flush();
    expect(s.bridge.callsOf("insert_text")).toEqual([]);
    expect(s.bridge.callsOf("begin_generation")).toHaveLength(3);
  });

  it("does nothing on Ctrl+R while a run streams, nor on Ctrl+Enter while a summary is shown", async () => {
    const s = await popup();
    await shownOverSlack(s);
    expect(s.c.handleKey(key("r", { ctrl: true }))).toBe(true);
    await flush();
    expect(s.bridge.callsOf("begin_generation")).toHaveLength(1);
    await finishRun(s, 0, "Status: open");
    s.c.selectAction("summarize");
    await flush();
    expect(s.c.handleKey(key("Enter", { ctrl: true }))).toBe(true);
    await finishRun(s, 1, "Topic: x");
    expect(s.c.handleKey(key("Enter", { ctrl: true }))).toBe(true);
    expect(s.c.handleKey(key("Tab"))).toBe(false);
    await flush();
    expect(s.bridge.callsOf("insert_text")).toEqual([]);
  });

  it("hides on a loss of focus unless the drag region was pressed less than 400 ms before", async () => {
    const s = await popup();
    s.c.focusChanged(false);
    expect(s.bridge.hidden).toBe(1);
    s.c.pointerDown({ primary: true, onControl: false, inDragRegion: true });
    s.scheduler.advance(300);
    s.c.focusChanged(false);
    expect(s.bridge.hidden).toBe(1);
    s.scheduler.advance(200);
    s.c.focusChanged(false);
    expect(s.bridge.hidden).toBe(2);
    // A press on a button of the bar is no drag start.
    s.c.pointerDown({ primary: true, onControl: true, inDragRegion: true });
    s.c.pointerDown({ primary: false, onControl: false, inDragRegion: true });
    s.c.focusChanged(false);
    expect(s.bridge.hidden).toBe(3);
  });
});

describe("the accessibility permission on other platforms", () => {
  it("is asked for an app that needs it, on a source change and on focus; never on Windows", async () => {
    const s = await popup();
    await s.c.pickSource("whatsapp");
    s.c.focusChanged(true);
    await flush();
    expect(s.bridge.callsOf("ax_permission")).toEqual([]);

    const bridge = new Backend()
      .answer("is_windows", false, true)
      .answer("list_channels", CHANNELS, true)
      .answer("load_config", config(), true)
      .answer("set_last_source", null, true)
      .answer("ax_permission", false, true);
    const c = new PopupController(bridge, new ManualScheduler(), () => undefined);
    c.start();
    await flush();
    await c.pickSource("zalo");
    await flush();
    expect(bridge.callsOf("ax_permission")).toEqual([]);
    await c.pickSource("whatsapp");
    await flush();
    expect(c.state.axPermission).toBe(false);
    c.focusChanged(true);
    await flush();
    expect(bridge.callsOf("ax_permission")).toHaveLength(2);
  });
});

describe("after it has gone", () => {
  it("removes its listeners and drops late answers", async () => {
    const s = await popup();
    s.bridge.answer("get_detected_source", "slack");
    s.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    s.c.stop();
    expect(s.bridge.listenerCount()).toBe(0);
    await flush();
    expect(s.c.state.activeSource).toBeNull();
  });
});
