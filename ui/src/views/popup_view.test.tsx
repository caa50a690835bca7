import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";

import { defaultConfigFor } from "../config";
import { Backend, CHANNELS, ManualScheduler } from "../popup/test_support";
import { PopupView } from "./PopupView";

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });

const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>bold</b>';

function read(change: Record<string, unknown> = {}) {
  return {
    trusted: true,
    pid: 1,
    conversation: "design-review",
    kind: "group",
    scope: "thread",
    messages: [
      { author: "Mai", time: "today", text: "Ship Friday? @bao", is_self: false, reactions: [] },
      { author: "Tuan", time: "today", text: "ok", is_self: false, reactions: [] },
    ],
    note: "",
    coverage: { found: true, read: 2, total: null },
    currentUser: "Linh",
    ...change,
  };
}

async function mounted(windows = true, channels: "answer" | "fail" = "answer") {
  const bridge = new Backend().answer("is_windows", windows, true);
  if (channels === "answer") bridge.answer("list_channels", CHANNELS, true);
  else bridge.fail("list_channels", "list_channels join error: gone");
  bridge
    .answer("load_config", { ...defaultConfigFor(true), onboarded: true }, true)
    .answer("set_last_source", null, true);
  const scheduler = new ManualScheduler();
  const view = render(<PopupView bridge={bridge} scheduler={scheduler} />);
  await flush();
  return { bridge, scheduler, view, q: (sel: string) => view.container.querySelector(sel) as HTMLElement | null };
}
type Mounted = Awaited<ReturnType<typeof mounted>>;

const sent = new Map<number, number>();
async function streamed(m: Mounted, n: number, text: string) {
  const id = (m.bridge.callsOf("ai_action")[n].args.onChunk as { __channel__: number }).__channel__;
  const index = sent.get(id) ?? 0;
  sent.set(id, index + 1);
  await act(() => {
    m.bridge.send(id, index, text);
    m.scheduler.runFrames();
  });
}
async function ended(m: Mounted, n: number, text: string) {
  await streamed(m, n, text);
  m.bridge.resolvePending("ai_action", text);
  await flush();
}

async function shown(m: Mounted, answer = read()) {
  m.bridge.answer("read_conversation", answer).answer("get_detected_source", "slack");
  m.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
  await flush();
}

// Unmounting inside act runs the view's effect cleanups now; outside it
// they wait for a paint and may outlive the test file's document.
afterEach(() => {
  act(() => cleanup());
  sent.clear();
});

describe("the popup view", () => {
  it("shows the picker until a source is known", async () => {
    const m = await mounted();
    expect(m.q(".source-picker")?.textContent).toContain(
      "App not detected — focus Slack or Zalo or WhatsApp then press the hotkey again",
    );
    expect([...m.view.container.querySelectorAll(".source-picker button")].map((b) => b.textContent)).toEqual([
      "Slack",
      "Zalo",
      "WhatsApp",
    ]);
    fireEvent.click(m.view.getByText("Zalo"));
    await flush();
    expect(m.q(".source-picker")).toBeNull();
    expect(m.q(".source-chip")?.textContent).toBe("Zalo");
    expect(m.bridge.callsOf("read_conversation")).toEqual([]);
  });

  it("reads, then shows the analysis rows while streaming and chips, health and warning after", async () => {
    const m = await mounted();
    m.bridge.answer("read_conversation", read()).answer("get_detected_source", "slack");
    m.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    await act(async () => await Promise.resolve());
    expect(m.q(".scope")?.textContent).toContain("📌 —");
    await flush();
    expect(m.q(".scope-left")?.textContent).toBe("📌 design-review · Thread · 2 msgs");
    expect(m.q(".analysis .thinking")?.textContent).toBe("💭 Evaluating…");
    await streamed(m, 0, "Participants: three\nPARTICIPANT:engaged|Mai|asked\nPARTICIPANT:open|Bao Tran|tagged\n");
    expect(m.q(".analysis-fields")?.className).toBe("analysis-fields fade cursor");
    expect(m.q(".af-v")?.textContent).toBe("Three");
    expect(m.q(".participant-chip")).toBeNull();
    await ended(m, 0, "ISSUE:reply|no date yet\nHEALTH:good|answered");
    expect(m.q(".af-v")?.textContent).toBe("2 (Mai, Tuan)");
    expect([...m.view.container.querySelectorAll(".participant-chip")].map((c) => c.textContent)).toEqual([
      "✅ Mai — Asked",
      "⏳ Bao Tran — Tagged",
    ]);
    expect(m.q(".issue-title")?.textContent).toBe("Reply issues");
    expect(m.q(".issue-item")?.textContent).toBe("• No date yet");
    expect(m.q(".health-badge")?.className).toBe("health-badge attention");
    expect(m.q(".health-badge")?.textContent).toBe("⚠️ Needs attention — Answered");
    expect(m.q(".analysis .note.err")?.textContent).toBe(
      "⚠️ You are not a participant in this conversation — the analysis is about a thread you are not part of.",
    );
  });

  it("drafts into tabs with a verdict pill, and marks the insert key", async () => {
    const m = await mounted();
    await shown(m, read({ currentUser: "Mai" }));
    await ended(m, 0, "Status: open");
    const draft = m.q(".acmain") as HTMLButtonElement;
    expect(draft.textContent).toBe("✎  Draft a reply");
    expect(draft.disabled).toBe(false);
    fireEvent.click(draft);
    await flush();
    expect(draft.disabled).toBe(true);
    await streamed(m, 1, "OPTION:concise|A\n");
    // A draft's raw stream is never shown.
    expect(m.q(".output .thinking")?.textContent).toBe("✏️ Generating…");
    await ended(m, 1, "OPTION:detailed|B\nOPTION:clarifying|C");
    expect([...m.view.container.querySelectorAll(".tone-seg button")].map((b) => [b.textContent, b.className])).toEqual([
      ["Concise", "on"],
      ["Detailed", ""],
      ["Clarifying", ""],
    ]);
    expect(m.q(".out-body")?.textContent).toBe("A");
    expect(m.q(".checking")?.textContent).toBe("checking reply…");
    await ended(m, 2, "OFF-TOPIC — lunch");
    expect(m.q(".verdict")?.className).toBe("verdict bad");
    expect(m.q(".verdict")?.textContent).toBe("✕ OFF-TOPIC — lunch");
    expect([...m.view.container.querySelectorAll(".foot-kbd")].map((k) => k.textContent)).toEqual(["⇥", "Ctrl+Enter"]);
    expect((m.view.getByText("↩ Insert") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(m.q(".out-body")?.textContent).toBe("B");

    // In the tone field Tab keeps its usual meaning.
    fireEvent.click(m.view.getByText("Rewrite"));
    await flush();
    const field = m.q(".tone-composer input") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: "Tab" });
    expect(m.q(".out-body")?.textContent).toBe("B");
    expect(m.q(".tone-seg button.on")?.textContent).toBe("Detailed");
  });

  it("keeps the Rewrite chip off until there is a reply, and says why", async () => {
    const m = await mounted();
    await shown(m, read({ currentUser: "Mai" }));
    const rewrite = m.view.getByText("Rewrite") as HTMLButtonElement;
    const summarize = m.view.getByText("Summarize") as HTMLButtonElement;
    expect([rewrite.disabled, summarize.disabled]).toEqual([true, true]);
    await ended(m, 0, "Status: open");
    expect([rewrite.disabled, summarize.disabled]).toEqual([true, false]);
    expect(rewrite.title).toBe("Draft a reply first, then rewrite it.");
  });

  it("shows chat and model text as text, never as markup", async () => {
    const m = await mounted();
    await shown(m, read({ conversation: HOSTILE, currentUser: "Mai" }));
    await ended(m, 0, `Status: ${HOSTILE}\n${HOSTILE}`);
    m.bridge.fail("insert_text", HOSTILE);
    fireEvent.click(m.view.getByText("Summarize"));
    await flush();
    await ended(m, 1, `Topic: ${HOSTILE}`);
    expect(m.q(".scope-left b")?.textContent).toBe(HOSTILE);
    expect([...m.view.container.querySelectorAll(".af-v")].map((v) => v.textContent)).toEqual(["2 (Mai, Tuan)", HOSTILE, HOSTILE]);
    expect(m.q(".summary-body")?.textContent).toBe(HOSTILE);
    expect(m.view.container.querySelector("img, b:not(.scope-left b)")).toBeNull();
    expect(m.view.container.querySelectorAll("b")).toHaveLength(1);
  });

  it("shows a failed run with Open Settings and Retry, and the stop button while it runs", async () => {
    const m = await mounted();
    await shown(m, read({ currentUser: "Mai" }));
    expect(m.q(".btn.icon")?.textContent).toBe("■");
    expect(m.q(".btn.icon")?.title).toBe("Stop generation");
    await ended(m, 0, "Status: open");
    expect(m.q(".btn.icon")?.textContent).toBe("⟳");
    expect((m.q(".btn.icon") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(m.view.getByText("Summarize"));
    await flush();
    m.bridge.rejectPending("ai_action", "request failed: connection refused");
    await flush();
    expect(m.q(".notice .note")?.className).toBe("note err");
    expect(m.q(".notice .note")?.textContent).toBe(
      "⚠️ AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)",
    );
    m.bridge.answer("open_settings", null);
    fireEvent.click(m.view.getByText("Open Settings"));
    fireEvent.click(m.view.getByText("Retry"));
    await flush();
    expect(m.bridge.callsOf("open_settings")).toHaveLength(1);
    expect(m.bridge.callsOf("ai_action").map((c) => c.args.action)).toEqual(["evaluate", "summarize", "summarize"]);
  });

  it("says what an empty read, a read that found nothing and a failed analysis mean", async () => {
    const m = await mounted();
    const readButton = () => m.view.getByText("↻ Read") as HTMLButtonElement;
    // No source chosen yet: nothing to read.
    expect(readButton().disabled).toBe(true);
    await shown(m, read({ messages: [], coverage: { found: true, read: 0, total: null } }));
    expect(readButton().disabled).toBe(false);
    expect(m.q(".scope-left")?.textContent).toBe("📌 design-review · Thread · 0 msgs");
    expect(m.q(".analysis .muted")?.textContent).toBe(
      "No messages in this conversation yet — open one that has messages, then read again.",
    );

    // Slack not running: its reason, once.
    const notes = () => [...m.view.container.querySelectorAll(".scroll .note")].map((n) => n.textContent);
    m.bridge.answer("read_conversation", read({ messages: [], coverage: { found: false, read: 0, total: null }, note: "Slack isn't running." }));
    fireEvent.click(readButton());
    await flush();
    expect(notes()).toEqual(["⚠️ Slack isn't running."]);
    expect(m.q(".analysis .muted")?.textContent).toBe("Read a thread to surface the core question, key context, and issues.");

    // The model server down: the analysis panel says so and offers Retry.
    m.bridge.answer("read_conversation", read({ currentUser: "Mai" }));
    fireEvent.click(readButton());
    await flush();
    m.bridge.rejectPending("ai_action", "request failed: connection refused");
    await flush();
    expect(notes()).toEqual([
      "⚠️ Couldn't analyze this conversation.",
      "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)",
    ]);
    expect(m.q(".section.notice")).toBeNull();
    fireEvent.click(m.q(".analysis-failed .retry-btn")!);
    await flush();
    expect(m.bridge.callsOf("ai_action").map((c) => c.args.action)).toEqual(["evaluate", "evaluate"]);
    expect(m.q(".analysis-failed")).toBeNull();
    expect(m.q(".analysis .thinking")?.textContent).toBe("💭 Evaluating…");
  });

  it("keeps a waiting text until the stream shows something, the slow notice under a stalled text, and marks what a stop cut", async () => {
    const m = await mounted();
    await shown(m);
    await streamed(m, 0, "LANG: en\n");
    expect(m.q(".analysis .thinking")?.textContent).toBe("💭 Evaluating…");
    await streamed(m, 0, "Status: open");
    expect(m.q(".analysis .thinking")).toBeNull();
    await act(() => m.scheduler.advance(5000));
    expect(m.q(".analysis .thinking")?.textContent).toBe("🕐 Taking longer than usual… still working");
    expect(m.q(".af-v")?.textContent).toBe("Open");
    await streamed(m, 0, "\nCore question: when");
    expect(m.q(".analysis .thinking")).toBeNull();
    fireEvent.click(m.q(".bottombar .btn.icon")!);
    await flush();
    m.bridge.resolvePending("ai_action", "");
    await flush();
    expect(m.q(".analysis .incomplete-mark")?.textContent).toBe("Incomplete — cut short");

    fireEvent.click(m.view.getByText("Summarize"));
    await flush();
    await streamed(m, 1, "Topic: launch");
    await act(() => m.scheduler.advance(5000));
    expect(m.q(".summary .thinking")?.textContent).toBe("🕐 Taking longer than usual… still working");
    m.bridge.rejectPending("ai_action", "stream error: context shift is disabled");
    await flush();
    expect(m.q(".summary .summary-body")?.textContent).toBe("launch");
    expect(m.q(".summary .incomplete-mark")?.textContent).toBe("Incomplete — cut short");
    expect(m.q(".summary .thinking")).toBeNull();
  });

  it("keeps Tab in the tone field and sends on Enter; Escape hides", async () => {
    const m = await mounted();
    await shown(m, read({ currentUser: "Mai" }));
    await ended(m, 0, "Status: open");
    fireEvent.click(m.view.getByText("Summarize"));
    await flush();
    await ended(m, 1, "Topic: x");
    fireEvent.click(m.view.getByText("Rewrite"));
    await flush();
    const field = m.q(".tone-composer input") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe("Tone: formal · casual · concise");
    fireEvent.input(field, { target: { value: "casual" } });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    await flush();
    expect(m.bridge.callsOf("ai_action")[2].args).toMatchObject({ action: "rewrite", input: "casual", draft: "Topic: x" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(m.bridge.hidden).toBe(1);
  });

  it("marks only the brand bar as the drag region", async () => {
    const m = await mounted();
    m.bridge.answer("open_settings", null);
    fireEvent.mouseDown(m.view.getByLabelText("Settings"));
    fireEvent.click(m.view.getByLabelText("Settings"));
    m.bridge.setFocused(false);
    expect(m.bridge.hidden).toBe(1);
    fireEvent.mouseDown(m.q(".brand") as HTMLElement);
    m.bridge.setFocused(false);
    expect(m.bridge.hidden).toBe(1);
    expect(m.view.getByLabelText("Close").title).toBe("Close (Esc)");
  });
});

describe("telling what went wrong", () => {
  const liveText = (m: Mounted, role: "alert" | "status") =>
    [...m.view.container.querySelectorAll(`.scroll > .live-slot[role=${role}]`)].map((r) => r.textContent);

  it("puts errors in the assertive region and information in the polite one, both there before", async () => {
    const m = await mounted();
    const regions = [...m.view.container.querySelectorAll(".scroll > .live-slot")];
    expect(regions.map((r) => [r.getAttribute("role"), r.getAttribute("aria-live"), r.textContent])).toEqual([
      ["status", "polite", ""],
      ["alert", "assertive", ""],
      ["status", "polite", ""],
    ]);
    await shown(m, read({ currentUser: "Mai", note: "Read the last 50 messages." }));
    expect(liveText(m, "status")).toEqual(["ℹ️ Read the last 50 messages.", ""]);
    await ended(m, 0, "Status: open");
    fireEvent.click(m.q(".acmain")!);
    await flush();
    await ended(m, 1, "Sure.");
    m.bridge.answer("insert_text", { inserted: false, copied: false, note: "Slack is not the foreground window" });
    fireEvent.click(m.view.getByText("↩ Insert"));
    await flush();
    expect(liveText(m, "alert")).toEqual([
      "⚠️ Couldn't insert into Slack. Bring it to the front, then press Insert again." +
        "Slack is not the foreground window",
    ]);
    expect(m.q(".notice-detail")?.textContent).toBe("Slack is not the foreground window");
    m.bridge.answer("insert_text", { inserted: false, copied: true, note: "" });
    fireEvent.click(m.view.getByText("↩ Insert"));
    await flush();
    expect(liveText(m, "alert")).toEqual([""]);
    expect(liveText(m, "status")).toEqual(["ℹ️ Read the last 50 messages.", "ℹ️ Copied — paste with Ctrl+V"]);
  });

  it("says a failed model call once, with Retry before Open Settings wherever it shows", async () => {
    const m = await mounted();
    await shown(m, read({ currentUser: "Mai" }));
    m.bridge.rejectPending("ai_action", "request failed: connection refused");
    await flush();
    const down = "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)";
    const buttons = (sel: string) => [...m.view.container.querySelectorAll(`${sel} button`)].map((b) => b.textContent);
    expect(buttons(".analysis-failed")).toEqual(["Retry", "Open Settings"]);
    fireEvent.click(m.q(".acmain")!);
    await flush();
    m.bridge.rejectPending("ai_action", "request failed: connection refused");
    await flush();
    const notes = [...m.view.container.querySelectorAll(".scroll .note")].map((n) => n.textContent);
    expect(notes).toEqual(["⚠️ Couldn't analyze this conversation.", `⚠️ ${down}`]);
    expect(buttons(".analysis-failed")).toEqual([]);
    expect(buttons(".section.notice")).toEqual(["Retry", "Open Settings"]);
    // Retry drafts again; once the notice has gone the analysis' own
    // failure offers its retry again.
    fireEvent.click(m.view.getByText("Retry"));
    await flush();
    expect(m.bridge.callsOf("ai_action").map((c) => c.args.action)).toEqual(["evaluate", "draft", "draft"]);
    expect(buttons(".analysis-failed")).toEqual(["Retry", "Open Settings"]);
  });

  it("says the list of chat apps could not be had, and asks again on Retry", async () => {
    const m = await mounted(true, "fail");
    const picker = m.q(".source-picker")!;
    expect(picker.getAttribute("role")).toBe("alert");
    expect(picker.textContent).toBe("⚠️ Couldn't get the list of chat apps.list_channels join error: gone" + "Retry");
    m.bridge.answer("list_channels", CHANNELS);
    fireEvent.click(m.view.getByText("Retry"));
    await flush();
    expect([...m.view.container.querySelectorAll(".source-picker button")].map((b) => b.textContent)).toEqual([
      "Slack",
      "Zalo",
      "WhatsApp",
    ]);
  });

  it("keeps Read focusable while it reads, and a press meanwhile reads nothing more", async () => {
    const m = await mounted();
    m.bridge.answer("get_detected_source", "zalo");
    m.bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    await flush();
    const readButton = m.q(".section.scope .chip-btn") as HTMLButtonElement;
    expect([readButton.textContent, readButton.disabled, readButton.getAttribute("aria-disabled")]).toEqual(["Reading…", false, "true"]);
    fireEvent.click(readButton);
    await flush();
    expect(m.bridge.callsOf("read_conversation")).toHaveLength(1);
    m.bridge.rejectPending("read_conversation", "Couldn't read Zalo: UI Automation did not answer in time");
    await flush();
    expect([readButton.textContent, readButton.getAttribute("aria-disabled")]).toEqual(["↻ Read", null]);
    expect(liveText(m, "alert")).toEqual([
      "⚠️ Couldn't read Zalo. Bring it to the front, then press Read again." +
        "Couldn't read Zalo: UI Automation did not answer in time",
    ]);
  });
});
