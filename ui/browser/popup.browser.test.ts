// The popup in Chromium against the built page, with a scripted backend:
// the whole flow from "popup-shown" to insertion (a screenshot per stage),
// the fit of the 640 × 620 window with long texts, and the redraws while
// 2,000 pieces stream.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { translate } from "../src/i18n";
import { servedPage } from "./harness.mjs";
import {
  CONFIG,
  LONG_ANALYSIS,
  LONG_READ,
  MESSAGES,
  conversation,
  focused,
  focusReaches,
  focusWasOnItWhenDrawn,
  noteFocusWhenDrawn,
  inView,
  message,
  ok,
  openPopup,
  pendingArgs,
  runOf,
  shell,
  shot,
  text,
  waitPending,
  webKitGtkShiftTab,
} from "./popup_driver";

const env = servedPage();
const popupPage = (answers: Record<string, unknown>, held: string[]) => openPopup(env, answers, held);

describe("the popup flow", () => {
  it("from popup-shown over Slack to insertion", async () => {
    const { page, errors } = await popupPage(
      {
        get_detected_source: ok("slack"),
        read_conversation: ok(conversation({ messages: MESSAGES.slice(0, 2), coverage: { found: true, read: 2, total: 3 } })),
        insert_text: ok({ inserted: true, copied: false, note: "" }),
      },
      ["read_thread_full", "ai_action"],
    );
    await page.waitForSelector(".source-picker button");
    await shot(page, "1-picker");

    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await waitPending(page, "read_thread_full");
    const full = (await pendingArgs(page, "read_thread_full"))[0];
    assert.equal(full.target, "slack");
    await page.evaluate((id: number) => (window as any).__shell.send(id, 0, { phase: "rewind", read: 2, total: 3 }), full.onProgress.__channel__);
    await page.waitForSelector("text=Reading 2/3…");
    assert.equal(await text(page, ".analysis .thinking"), "📡 Reading…");
    await shot(page, "2-full-thread-read");
    await shell(page, "answer", "read_thread_full", conversation());

    await runOf(page, "evaluate", ["Status: waiting on QA\nCore question: ship on ", "Friday?\n"], false);
    await page.waitForSelector(".analysis-fields.cursor");
    assert.equal(await text(page, ".scope-left"), "📌 design-review · Thread · 3 msgs");
    await shot(page, "3-analysis-streaming");
    await runOf(page, "evaluate", [
      "Key context: two open bugs\nPARTICIPANT:engaged|Mai|asked for a date\nPARTICIPANT:open|Tuan|owns QA\n",
      "ISSUE:flow|no owner for the second bug\nHEALTH:attention|Blocked on QA",
    ], true, 2);
    await page.waitForSelector(".health-badge");
    assert.equal(await text(page, ".health-badge"), "⚠️ Needs attention — Blocked on QA");
    assert.equal(await text(page, ".af-row .af-v"), "3 (Mai, Tuan, Linh)");
    await shot(page, "4-analysis");

    await page.click(".acmain");
    await runOf(page, "draft", ["OPTION:concise|Friday works if QA clears.\n", "OPTION:detailed|Friday works: I take bug one today.\n", "OPTION:clarifying|Which bug is still open?"]);
    await page.waitForSelector(".tone-seg button.on");
    await runOf(page, "verdict", ["ON-POINT — answers the date"]);
    await page.waitForSelector(".verdict.good");
    assert.equal(await text(page, ".out-body"), "Friday works if QA clears.");
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => document.querySelector(".out-body")?.textContent === "Friday works: I take bug one today.");
    await runOf(page, "verdict", ["PARTIAL — does not name a time"]);
    await page.waitForSelector(".verdict.warn");
    await shot(page, "5-draft");

    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(() => (window as any).__shell.hidden === 1);
    const calls = await page.evaluate(() => (window as any).__shell.calls.filter((c: any) => c[0] === "insert_text"));
    assert.deepEqual(calls[0][1], { app: "slack", text: "Friday works: I take bug one today.", scope: "thread", group: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("fits the 640 × 620 window with long names and messages", async () => {
    const long = "Nguyễn Thị Minh Khai-Hoàng Phương Thảo Elizabeth Alexandra Featherstonehaugh";
    const word = "supercalifragilisticexpialidocious".repeat(4);
    const messages = [message(long, `@${long.split(" ")[0]} ${word} ` + "a long message ".repeat(40)), message("Tuan", "ok")];
    const { page, errors } = await popupPage(
      {
        get_detected_source: ok("zalo"),
        read_conversation: ok(conversation({ conversation: `${long} and ${long}`, scope: "entire", messages })),
        insert_text: ok({ inserted: true, copied: false, note: "" }),
      },
      ["ai_action"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", [
      `Status: ${word} ${"still waiting ".repeat(20)}\nCore question: ${word}\nPARTICIPANT:engaged|${long}|${"reason ".repeat(12)}\n`,
      `ISSUE:reply|${word} ${"unanswered ".repeat(15)}\nHEALTH:problem|${word}`,
    ]);
    await page.waitForSelector(".health-badge");
    await page.click(".acmain");
    await page.waitForSelector(".warning-modal");
    await page.click(".warning-modal .chip-btn.primary");
    await runOf(page, "draft", [`${word} ${"reply text ".repeat(60)}`]);
    await page.waitForSelector(".out-body");
    await page.click(".btn.cta");
    await page.waitForSelector(".notice .note.info");
    assert.equal(await text(page, ".notice .note"), "ℹ️ Inserted into Zalo — review, then send.");
    await shot(page, "6-long-texts");

    const fit = await page.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
      const scroll = document.querySelector(".popup .scroll")!;
      return {
        page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        popup: box(".popup"),
        bottom: box(".bottombar"),
        top: box(".topbar"),
        scrollWide: scroll.scrollWidth - scroll.clientWidth,
        scrolls: scroll.scrollHeight > scroll.clientHeight,
      };
    });
    assert.deepEqual(fit.page, [640, 620]);
    assert.equal(fit.popup.width, 640);
    assert.equal(fit.popup.height, 620);
    assert.ok(fit.top.top >= 0 && fit.bottom.bottom <= 620, JSON.stringify(fit));
    assert.equal(fit.scrollWide, 0);
    assert.equal(fit.scrolls, true);
    await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 1e6));
    await shot(page, "7-long-texts-scrolled");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("streaming", () => {
  it("redraws at most once per animation frame while 2,000 pieces arrive", async () => {
    const { page, errors } = await popupPage(
      { get_detected_source: ok("zalo"), read_conversation: ok(conversation({ scope: "entire" })) },
      ["ai_action"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await waitPending(page, "ai_action");
    const args = (await pendingArgs(page, "ai_action"))[0];
    const counted = await page.evaluate(async (id: number) => {
      const shell = (window as any).__shell;
      let frames = 0;
      let redraws = 0;
      let running = true;
      const observer = new MutationObserver(() => redraws++);
      observer.observe(document.querySelector(".popup")!, { subtree: true, childList: true, characterData: true, attributes: true });
      const tick = () => {
        if (!running) return;
        frames++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      for (let i = 0; i < 2000; i++) {
        shell.send(id, i, i % 50 === 49 ? "\n" : "x");
        if (i % 10 === 9) await new Promise((r) => setTimeout(r, 1));
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      running = false;
      observer.disconnect();
      return { frames, redraws, text: document.querySelector(".analysis-fields")!.textContent };
    }, args.onChunk.__channel__);
    assert.ok(counted.redraws >= 2, JSON.stringify(counted));
    assert.ok(counted.redraws <= counted.frames + 1, JSON.stringify(counted));
    assert.equal(counted.text, ("x".repeat(49) + "").repeat(40));
    console.log(`2,000 pieces: ${counted.redraws} redraws in ${counted.frames} frames`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("what the user sees and reaches by keyboard", () => {
  it("brings the draft, its verdict and a failed insertion into view, and keeps the focus off the page", async () => {
    const { page, errors } = await popupPage(
      {
        get_detected_source: ok("slack"),
        read_conversation: ok(LONG_READ),
        insert_text: ok({ inserted: false, copied: false, note: "Couldn't find Slack's message box." }),
      },
      ["ai_action"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", [LONG_ANALYSIS]);
    await page.waitForSelector(".health-badge");
    // The analysis is taller than the window can show, and once it has
    // ended what comes next is in view.
    const layout = await page.evaluate(() => {
      const scroll = document.querySelector(".popup .scroll")!;
      return { analysis: document.querySelector(".section.analysis")!.scrollHeight, area: scroll.clientHeight };
    });
    assert.ok(layout.analysis > layout.area * 0.8, `the scene must fill the scrolling area: ${JSON.stringify(layout)}`);
    assert.equal(await inView(page, ".section.actions"), true);
    await shot(page, "8-long-analysis");

    // Enter on "Draft a reply": the button disables itself while the draft
    // runs; the focus goes to the Stop button, then to the draft's tab.
    await page.focus(".acmain");
    await page.keyboard.press("Enter");
    await runOf(page, "draft", [], false);
    await focusReaches(page, "button.btn.icon:■");
    assert.equal(await inView(page, ".section.output"), true);
    await noteFocusWhenDrawn(page, ".tone-seg button.on");
    await runOf(page, "draft", ["OPTION:concise|Friday works if QA clears both bugs.\n", "OPTION:detailed|Friday works: I take bug one today, Tuan takes bug two.\n", "OPTION:clarifying|Which bug is still open?"]);
    await page.waitForSelector(".tone-seg button.on");
    await focusReaches(page, "button.on:Concise");
    // Already in the redraw that drew the options: an Enter pressed as the
    // draft ends chooses nothing else (Regenerate stands where Stop was).
    assert.equal(await focusWasOnItWhenDrawn(page), true, "the focus reached the option only after the options were drawn");
    assert.equal(await inView(page, ".section.output .out-body"), true);
    await runOf(page, "verdict", ["ON-POINT — answers the date and the owner"]);
    await page.waitForSelector(".verdict.good");
    assert.equal(await inView(page, ".verdict"), true);
    await shot(page, "9-draft-in-view");

    // Tab steps through the options; the focus follows the option shown.
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => document.querySelector(".out-body")?.textContent?.startsWith("Friday works: I take"));
    await runOf(page, "verdict", ["ON-POINT — names both owners"]);
    await focusReaches(page, "button.on:Detailed");

    // A failed insertion says so where the user looks.
    await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 0));
    await page.keyboard.press("Control+Enter");
    await page.waitForSelector(".notice .note.err");
    assert.equal(await text(page, ".notice .note"), "⚠️ Couldn't insert into Slack. Bring it to the front, then press Insert again.");
    assert.equal(await text(page, ".notice .notice-detail"), "Couldn't find Slack's message box.");
    assert.equal(await inView(page, ".section.notice"), true);
    assert.notEqual(await focused(page), "body");
    await shot(page, "10-insert-failed");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows a model error, the clipboard fallback and the slow notice where the user looks", async () => {
    const { page, errors } = await popupPage(
      {
        get_detected_source: ok("zalo"),
        read_conversation: ok({ ...LONG_READ, scope: "entire" }),
        insert_text: ok({ inserted: false, copied: true, note: "" }),
      },
      ["ai_action"],
    );
    await page.clock.install();
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", [LONG_ANALYSIS]);
    await page.waitForSelector(".health-badge");
    await page.click("text=Summarize");
    await runOf(page, "summarize", [], false);
    await page.clock.fastForward(5000);
    await page.waitForSelector(".section.output .thinking:text('🕐 Taking longer than usual… still working')");
    assert.equal(await inView(page, ".section.output .thinking"), true);
    await page.evaluate(() => {
      const s = (window as any).__shell;
      s.pending.splice(s.pending.findIndex((p: any) => p.command === "ai_action"), 1)[0].reject(JSON.stringify("request failed: connection refused"));
    });
    await page.waitForSelector(".notice .retry-btn");
    assert.equal(await inView(page, ".section.notice"), true);
    await page.click(".notice .retry-btn");
    await runOf(page, "summarize", ["Topic: Friday\nDecision: ship if QA clears"]);
    await page.waitForSelector(".summary-lab");
    await page.click("text=Rewrite");
    await page.waitForSelector(".tone-composer input:focus");
    await page.keyboard.type("casual");
    await page.keyboard.press("Enter");
    await runOf(page, "rewrite", ["Friday works for me if QA is done."]);
    await runOf(page, "verdict", ["ON-POINT — answers the date"]);
    await page.waitForSelector(".verdict");
    await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 0));
    await page.click(".btn.cta");
    await page.waitForSelector(".notice .note.info");
    assert.equal(await text(page, ".notice .note"), "ℹ️ Copied — paste with Ctrl+V");
    assert.equal(await inView(page, ".section.notice"), true);
    await shot(page, "11-copied");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("moves the focus from a chosen source to Read, and never leaves it on the page", async () => {
    const { page, errors } = await popupPage(
      { get_detected_source: ok(null), read_conversation: ok(LONG_READ) },
      ["ai_action"],
    );
    await page.waitForSelector(".source-picker button");
    assert.equal(await page.isDisabled(".section.scope .chip-btn"), true, "Read waits for a source");
    await page.focus(".source-picker button");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".source-picker", { state: "detached" });
    await focusReaches(page, "button.chip-btn:↻ Read");
    assert.equal(await page.isDisabled(".section.scope .chip-btn"), false);
    // Read keeps the focus through its read and the analysis it starts;
    // the analysis' Stop button turns into a disabled Regenerate at the end.
    await page.keyboard.press("Enter");
    await runOf(page, "evaluate", [], false);
    assert.equal(await focused(page), "button.chip-btn:↻ Read");
    await page.focus(".bottombar .btn.icon");
    await runOf(page, "evaluate", ["Status: waiting on QA"]);
    await page.waitForSelector(".acmain:enabled");
    assert.equal(await page.isDisabled(".bottombar .btn.icon"), true);
    await focusReaches(page, "button.acmain:✎  Draft a reply");
    // Tab goes round the popup's controls, never out of it.
    const round: string[] = [];
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press(i < 5 ? "Tab" : "Shift+Tab");
      round.push(await focused(page));
    }
    assert.deepEqual(round.map((f) => f.split(":")[1]), ["Summarize", "⚙", "✕", "↻ Read", "✎  Draft a reply", "↻ Read", "✕"]);
    // A click on plain text leaves the focus on the panel, not the page.
    await page.click(".analysis .af-v");
    assert.match(await focused(page), /^div\.popup\b/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("takes Shift+Tab however the engine names it: back through the options, round from the first control", async () => {
    const { page, errors } = await popupPage({ get_detected_source: ok("slack"), read_conversation: ok(LONG_READ) }, ["ai_action"]);
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", [LONG_ANALYSIS]);
    await page.waitForSelector(".acmain:enabled");
    // Chromium names the key; WebKitGTK does not, and the default action
    // it would take leaves the page (and so hides the popup).
    const shiftTabs: [string, () => Promise<unknown>][] = [
      ["Chromium", () => page.keyboard.press("Shift+Tab")],
      ["WebKitGTK", async () => assert.equal(await webKitGtkShiftTab(page), true, "WebKitGTK's Shift+Tab kept its default")],
    ];
    for (const [engine, shiftTab] of shiftTabs) {
      await page.focus(".topbar .close-btn");
      await shiftTab();
      await focusReaches(page, "button.chip-btn:Summarize", `${engine}: `);
    }
    // With the options shown the key steps back through them, wrapping.
    await page.click(".acmain");
    await runOf(page, "draft", ["OPTION:concise|A\n", "OPTION:detailed|B\n", "OPTION:clarifying|C"]);
    await focusReaches(page, "button.on:Concise");
    const back = [["Clarifying", "C"], ["Detailed", "B"]];
    for (const [i, [engine, shiftTab]] of shiftTabs.entries()) {
      await shiftTab();
      const [tab, option] = back[i];
      await page.waitForFunction((o: string) => document.querySelector(".out-body")?.textContent === o, option);
      await focusReaches(page, `button.on:${tab}`, `${engine}: `);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says what an empty conversation, Slack not running and a model server down mean", async () => {
    const { page, errors } = await popupPage(
      { get_detected_source: ok("slack"), read_conversation: ok(conversation({ messages: [], coverage: { found: true, read: 0, total: null } })) },
      ["ai_action", "read_conversation"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await page.waitForSelector("text=No messages in this conversation yet");
    assert.equal(await text(page, ".scope-left"), "📌 design-review · Thread · 0 msgs");
    await shot(page, "12-empty");

    await page.evaluate(() => delete (window as any).__shell.answers.read_conversation);
    await page.click(".section.scope .chip-btn");
    await waitPending(page, "read_conversation");
    await shell(page, "answer", "read_conversation", conversation({
      conversation: null, messages: [], coverage: { found: false, read: 0, total: null },
      note: "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a conversation, then try again.",
    }));
    await page.waitForSelector(".notice .note.err");
    assert.deepEqual(await page.$$eval(".scroll .note", (els: Element[]) => els.map((e) => e.textContent)), [
      "⚠️ Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a conversation, then try again.",
    ]);
    await shot(page, "13-slack-not-running");

    await page.click(".section.scope .chip-btn");
    await waitPending(page, "read_conversation");
    await shell(page, "answer", "read_conversation", conversation());
    await page.waitForFunction(() => (window as any).__shell.pending.some((p: any) => p.command === "ai_action"));
    await page.evaluate(() => {
      const s = (window as any).__shell;
      s.pending.splice(s.pending.findIndex((p: any) => p.command === "ai_action"), 1)[0].reject(JSON.stringify("request failed: tcp connect error: os error 111"));
    });
    await page.waitForSelector(".analysis-failed");
    assert.equal(await text(page, ".analysis-failed"), "⚠️ Couldn't analyze this conversation.AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)RetryOpen Settings");
    assert.equal(await page.$(".section.notice"), null);
    await shot(page, "14-model-down");
    await page.click(".analysis-failed .retry-btn");
    await runOf(page, "evaluate", ["Status: waiting on QA"]);
    await page.waitForSelector(".analysis-failed", { state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// Ends the pending ai_action call that asks for `action` with a failure.
const failRun = (page: any, action: string, error: string) =>
  page.evaluate(([a, e]: [string, string]) => {
    const s = (window as any).__shell;
    const i = s.pending.findIndex((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === a);
    s.pending.splice(i, 1)[0].reject(JSON.stringify(e));
  }, [action, error]);
const insertCalls = (page: any) =>
  page.evaluate(() => (window as any).__shell.calls.filter((c: any) => c[0] === "insert_text").length);

// A popup in `language` over a Slack read, its model calls held, an
// insertion copied.
const draftingPage = (language: string) =>
  popupPage(
    {
      load_config: ok({ ...CONFIG, language }),
      get_detected_source: ok("slack"),
      read_conversation: ok(conversation()),
      insert_text: ok({ inserted: false, copied: true, note: "" }),
    },
    ["ai_action"],
  );

describe("a thinking model and a reply cut short", () => {
  it.each([
    ["en", "🧠 Thinking…", "Incomplete — cut short", "🕐 Taking longer than usual… still working"],
    ["vi", "🧠 Đang suy nghĩ…", "Chưa hoàn chỉnh — bị ngắt giữa chừng", "🕐 Lâu hơn bình thường… vẫn đang xử lý"],
  ])("in %s: thinking, the slow notice after a stall, the incomplete mark and Insert held until Regenerate", async (language, thinking, incomplete, slow) => {
    const { page, errors } = await draftingPage(language);
    await page.clock.install();
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", [{ thinking: true }, { thinking: true }] as any, false);
    await page.waitForSelector(`.analysis .thinking:text('${thinking}')`);
    await shot(page, `15-${language}-analysis-thinking`);
    await runOf(page, "evaluate", ["Status: waiting on QA\nCore question: ship on Friday?"], true, 2);
    await page.waitForSelector(".acmain:enabled");

    // The draft thinks, starts, then stalls: the waiting text stays and
    // turns slow five seconds after the last piece.
    await page.click(".acmain");
    await runOf(page, "draft", [{ thinking: true }] as any, false);
    await page.waitForSelector(`.section.output .thinking:text('${thinking}')`);
    await shot(page, `16-${language}-draft-thinking`);
    await runOf(page, "draft", ["OPTION:concise|Yes, I'll take care of it today and let you know once"], false, 1);
    await page.waitForFunction((t: string) => document.querySelector(".section.output .thinking")?.textContent !== t, thinking);
    await page.clock.fastForward(5000);
    await page.waitForSelector(`.section.output .thinking:text('${slow}')`);
    assert.equal(await page.isDisabled(".btn.cta"), true);

    // The stream breaks: the text so far, without its markup, marked.
    await failRun(page, "draft", "stream error: the answer ended before the server finished it");
    await page.waitForSelector(".section.output .incomplete-mark");
    assert.equal(await text(page, ".section.output .incomplete-mark"), incomplete);
    assert.equal(await text(page, ".out-body"), "Yes, I'll take care of it today and let you know once");
    // What happened in the user's words, the backend's kept under them.
    assert.equal(await text(page, ".notice .note"), `⚠️ ${translate(language, "note.answerBroke")}`);
    assert.equal(await text(page, ".notice .notice-detail"), "stream error: the answer ended before the server finished it");
    assert.equal(await page.isDisabled(".btn.cta"), true);
    await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 1e6));
    await shot(page, `17-${language}-draft-incomplete`);
    await page.keyboard.press("Control+Enter");
    await page.click(".btn.cta", { force: true });
    assert.equal(await insertCalls(page), 0);

    await page.click(".bottombar .btn.icon");
    await runOf(page, "draft", ["OPTION:concise|Friday works.\nOPTION:detailed|Friday works after QA.\nOPTION:clarifying|Which Friday?"]);
    await page.waitForSelector(".tone-seg button.on");
    assert.equal(await page.$(".incomplete-mark"), null);
    assert.equal(await page.isDisabled(".btn.cta"), false);
    await page.click(".btn.cta");
    await page.waitForFunction(() => (window as any).__shell.calls.some((c: any) => c[0] === "insert_text"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each([
    ["en", "🧠 Thinking…"],
    ["de", "🧠 Denkt nach…"],
  ])("in %s: thoughts the template opened are shown as they come, then taken back; the reply alone stays", async (language, thinking) => {
    const { page, errors } = await popupPage(
      {
        load_config: ok({ ...CONFIG, language }),
        get_detected_source: ok("slack"),
        read_conversation: ok(conversation()),
      },
      ["ai_action"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", ["The user wants to know if Friday works.\n", "QA has two bugs open, so"], false);
    await page.waitForFunction(() => document.querySelector(".analysis-fields")?.textContent?.includes("QA has two bugs open"));
    await shot(page, `18-${language}-analysis-thoughts-as-text`);
    await runOf(page, "evaluate", [{ thinking: true, drop: true }] as any, false, 2);
    await page.waitForSelector(`.analysis .thinking:text('${thinking}')`);
    assert.equal(await page.$(".analysis-fields"), null);
    await shot(page, `19-${language}-analysis-thoughts-taken-back`);
    await runOf(page, "evaluate", ["Status: waiting on QA\nCore question: ship on Friday?"], true, 3);
    await page.waitForSelector(".acmain:enabled");
    const shown = await text(page, ".analysis-fields");
    assert.equal(shown?.includes("Friday works") || shown?.includes("QA has two bugs open"), false);
    assert.equal(shown?.includes("Ship on Friday?"), true);
    assert.equal(await page.$(".incomplete-mark"), null);
    await shot(page, `20-${language}-analysis-reply-alone`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each(["en", "vi"])(
    "in %s: a draft the server stopped at its length limit stays shown, marked, with the reason, Insert off; a blank one leaves no box",
    async (language) => {
      const t = (key: string) => translate(language, key);
      const { page, errors } = await draftingPage(language);
      await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
      await runOf(page, "evaluate", ["Status: waiting on QA\nCore question: ship on Friday?"]);
      await page.waitForSelector(".acmain:enabled");

      await page.click(".acmain");
      await runOf(page, "draft", ["OPTION:concise|Yes, I'll take care of it ", "today and let you"], false);
      await failRun(page, "draft", "The server's length limit stopped the answer.");
      await page.waitForSelector(".section.output .incomplete-mark");
      assert.equal(await text(page, ".section.output .incomplete-mark"), t("out.incomplete"));
      assert.equal(await text(page, ".out-body"), "Yes, I'll take care of it today and let you");
      assert.equal(await text(page, ".notice .note"), `⚠️ ${t("note.answerBroke")}`);
      assert.equal(await text(page, ".notice .notice-detail"), "The server's length limit stopped the answer.");
      assert.equal(await page.isDisabled(".btn.cta"), true);
      await shot(page, `21-${language}-draft-cut-at-length`);
      await page.keyboard.press("Control+Enter");
      await page.click(".btn.cta", { force: true });
      assert.equal(await insertCalls(page), 0);

      // 150 line feeds and no answer text: the notice alone, no empty box.
      await page.click(".bottombar .btn.icon");
      await runOf(page, "draft", ["\n".repeat(150)], false);
      await failRun(page, "draft", "The model sent no answer text.");
      await page.waitForFunction(
        (said: string) => document.querySelector(".notice .note")?.textContent?.includes(said),
        t("note.noAnswer"),
      );
      assert.equal(await page.$(".section.output"), null);
      assert.equal(await page.isDisabled(".btn.cta"), true);
      await shot(page, `22-${language}-draft-blank`);
      assert.deepEqual(errors, []);
      await page.close();
    },
  );

  it("marks an analysis cut short beside its failure, with the server's own words", async () => {
    const { page, errors } = await popupPage(
      { get_detected_source: ok("slack"), read_conversation: ok(conversation()) },
      ["ai_action"],
    );
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await runOf(page, "evaluate", ["Status: waiting\nCore question: Can you send me the"], false);
    await page.waitForSelector(".analysis-fields.cursor");
    await failRun(page, "evaluate", 'HTTP 503 Service Unavailable: {"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}');
    await page.waitForSelector(".analysis-failed");
    assert.equal(await text(page, ".analysis .incomplete-mark"), "Incomplete — cut short");
    assert.equal(await text(page, ".analysis-failed .note:nth-child(2)"), "AI backend returned a server error. Try again. — Loading model");
    await shot(page, "18-analysis-incomplete");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each(["de", "th"])(
    "in %s: an analysis cut at the length limit says so with the server's words as the detail; a redraft cut short shows none of the earlier draft's tabs",
    async (language) => {
      const t = (key: string) => translate(language, key);
      const atLength = "The server's length limit stopped the answer.";
      const { page, errors } = await draftingPage(language);
      await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
      await runOf(page, "evaluate", ["Status: waiting on QA\nCore question: Can we ship on"], false);
      await failRun(page, "evaluate", atLength);
      await page.waitForSelector(".analysis-failed");
      assert.equal(await text(page, ".analysis .incomplete-mark"), t("out.incomplete"));
      // One line in the user's words, the server's English under it, grey.
      assert.deepEqual(await page.$$eval(".analysis-failed .note", (els: Element[]) => els.map((e) => e.textContent)), [
        `⚠️ ${t("analysis.failed")}`,
      ]);
      assert.equal(await text(page, ".analysis-failed .notice-detail"), atLength);
      const colour = (sel: string) => page.$eval(sel, (el: Element) => getComputedStyle(el).color);
      assert.notEqual(await colour(".analysis-failed .notice-detail"), await colour(".analysis-failed .note"));
      await shot(page, `23-${language}-analysis-cut-at-length`);

      // Three options, Tab to the second, then Ctrl+R: the new draft runs
      // without tabs and is cut short.
      await page.focus(".acmain");
      await page.keyboard.press("Enter");
      // The run is drawn (its Stop button has the focus) before it ends.
      await page.waitForFunction(() => document.activeElement?.matches(".bottombar .btn.icon"));
      await runOf(page, "draft", ["OPTION:concise|Friday works.\nOPTION:detailed|Friday works after QA.\nOPTION:clarifying|Which Friday?"]);
      await runOf(page, "verdict", ["ON-POINT — covers the release date."]);
      await page.waitForSelector(".verdict");
      await focusReaches(page, `button.on:${t("draft.concise")}`);
      await page.keyboard.press("Tab");
      await focusReaches(page, `button.on:${t("draft.detailed")}`);
      await shot(page, `24-${language}-draft-second-option`);
      await page.keyboard.press("Control+r");
      await page.waitForFunction(() => document.activeElement?.matches(".bottombar .btn.icon"));
      await runOf(page, "draft", ["OPTION:concise|Sure, I can take"], false);
      assert.equal(await page.$(".tone-seg"), null);
      assert.equal(await page.$(".foot-kbd:text('⇥')"), null);
      await failRun(page, "draft", atLength);
      await page.waitForSelector(".section.output .incomplete-mark");
      assert.equal(await page.$(".tone-seg"), null);
      assert.equal(await page.$(".verdict"), null);
      assert.equal(await text(page, ".out-body"), "Sure, I can take");
      assert.equal(await text(page, ".notice .note"), `⚠️ ${t("note.answerBroke")}`);
      assert.equal(await page.isDisabled(".btn.cta"), true);
      await shot(page, `25-${language}-redraft-cut-no-tabs`);
      // Tab puts no earlier option in place; nothing is inserted.
      await page.keyboard.press("Tab");
      await page.keyboard.press("Control+Enter");
      assert.equal(await text(page, ".out-body"), "Sure, I can take");
      assert.equal(await text(page, ".section.output .incomplete-mark"), t("out.incomplete"));
      assert.equal(await insertCalls(page), 0);
      assert.deepEqual(errors, []);
      await page.close();
    },
  );
});
