// The popup where things go wrong, in Chromium at 640 × 620, by keyboard:
// every failure says what happened and what to do in the user's language,
// is announced from a live region that was there before it, leaves the
// focus on a visible control, and passes axe in both schemes. A
// screenshot per state, in English and in Thai.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { fill, translate } from "../src/i18n";
import { servedPage } from "./harness.mjs";
import {
  CHANNELS,
  LONG_ANALYSIS,
  LONG_READ,
  conversation,
  focusReaches,
  focused,
  inView,
  ok,
  openPopup,
  refuse,
  runOf,
  seriousFindings,
  shell,
  shot,
  text,
  waitPending,
} from "./popup_driver";

const env = servedPage();

// The text of the notice line's live regions, read through handles taken
// before anything was said: a region made together with its text is not
// announced.
async function liveRegions(page: any) {
  const alert = await page.$(".scroll > .live-slot[role=alert][aria-live=assertive]");
  const status = (await page.$$(".scroll > .live-slot[role=status][aria-live=polite]")).at(-1);
  assert.ok(alert && status, "the notice line's live regions are in the page from the start");
  const read = (h: any) => h.evaluate((el: Element) => (el.isConnected ? (el.textContent ?? "") : "gone"));
  return { alert: () => read(alert), status: () => read(status) };
}

// The focused element is a control the user sees, with its focus ring.
const focusShows = (page: any) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body || el.classList.contains("popup")) return "no control";
    const box = el.getBoundingClientRect();
    const scroll = document.querySelector(".popup .scroll")!.getBoundingClientRect();
    const area = el.closest(".scroll") ? scroll : { top: 0, bottom: innerHeight };
    if (box.top < area.top - 0.5 || box.bottom > area.bottom + 0.5) return "out of view";
    return el.matches(":focus-visible") ? true : "no focus ring";
  });

const LANGUAGES = ["en", "th"];

describe("failures of reading and insertion", () => {
  for (const language of LANGUAGES) {
    it(`say what happened and what to do, announced, with the focus kept (${language})`, async () => {
      const t = (key: string) => translate(language, key);
      const { page, errors } = await openPopup(
        env,
        { get_detected_source: ok("slack") },
        ["read_conversation", "read_thread_full", "ai_action", "insert_text"],
        { language },
      );
      const live = await liveRegions(page);
      await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
      await waitPending(page, "read_conversation");

      // A read that fails.
      await refuse(page, "read_conversation", "Couldn't read Slack: UI Automation did not answer in time");
      await page.waitForSelector(".notice .note.err");
      assert.equal(
        await live.alert(),
        `⚠️ ${fill(t("note.readFailed"), "{app}", "Slack")}Couldn't read Slack: UI Automation did not answer in time`,
      );
      assert.equal(await live.status(), "");
      assert.equal(await inView(page, ".section.notice"), true);
      // The focus went from where the page put it to Read, the next step.
      await focusReaches(page, `button.chip-btn:${t("scope.read")}`);
      assert.equal(await focusShows(page), true);
      await shot(page, `failures-1-read-failed-${language}`);
      assert.deepEqual(await seriousFindings(page), []);

      // Read again by keyboard, slowly: the focus stays on the button,
      // which says it reads.
      await page.focus(".section.scope .chip-btn");
      await page.keyboard.press("Enter");
      await waitPending(page, "read_conversation");
      assert.equal(await text(page, ".section.scope .chip-btn"), t("scope.reading.busy"));
      assert.equal(await focused(page), `button.chip-btn:${t("scope.reading.busy")}`);
      assert.equal(await focusShows(page), true);
      await shot(page, `failures-1-reading-${language}`);
      assert.deepEqual(await seriousFindings(page), []);
      await page.keyboard.press("Enter");
      assert.equal((await page.evaluate(() => (window as any).__shell.calls.filter((c: any) => c[0] === "read_conversation").length)), 2);

      // The whole thread cannot be had: the first read is analysed, and
      // the notice says it is partial.
      await shell(page, "answer", "read_conversation", { ...LONG_READ, coverage: { found: true, read: 5, total: 80 } });
      await waitPending(page, "read_thread_full");
      await refuse(page, "read_thread_full", "Slack thread scroll failed: the thread pane closed");
      const partial = fill(fill(t("note.threadPartial"), "{read}", "5"), "{total}", "80");
      await page.waitForFunction((p: string) => document.querySelector(".notice .note")?.textContent?.includes(p), partial);
      assert.equal(await live.alert(), `⚠️ ${partial}Slack thread scroll failed: the thread pane closed`);
      await runOf(page, "evaluate", [LONG_ANALYSIS]);
      await page.waitForSelector(".health-badge");
      assert.equal(await live.alert(), `⚠️ ${partial}Slack thread scroll failed: the thread pane closed`);
      // The analysis has ended: the next action is in view, and the focus
      // left on Read goes on to it.
      assert.equal(await inView(page, ".section.actions"), true);
      assert.equal(await inView(page, ".section.notice"), true);
      await focusReaches(page, `button.acmain:${t("actions.draft")}`);
      assert.equal(await focusShows(page), true);
      await shot(page, `failures-2-partial-thread-${language}`);
      assert.deepEqual(await seriousFindings(page), []);

      // Draft, then an insertion that neither inserted nor copied.
      await page.keyboard.press("Enter");
      await runOf(page, "draft", ["OPTION:concise|Friday works.\nOPTION:detailed|Friday works for me.\nOPTION:clarifying|Which bug?"]);
      await runOf(page, "verdict", ["ON-POINT — answers the date"]);
      await page.waitForSelector(".verdict");
      await page.keyboard.press("Control+Enter");
      await waitPending(page, "insert_text");
      await shell(page, "answer", "insert_text", { inserted: false, copied: false, note: "Slack is not the foreground window" });
      const insertFailed = `⚠️ ${fill(t("note.insertFailed"), "{app}", "Slack")}`;
      await page.waitForFunction(() => document.querySelector(".notice .notice-detail"));
      assert.equal(await live.alert(), `${insertFailed}Slack is not the foreground window`);
      assert.equal(await inView(page, ".section.notice"), true);
      assert.equal(await focusShows(page), true);
      await shot(page, `failures-3-not-inserted-${language}`);
      assert.deepEqual(await seriousFindings(page), []);

      // The insert command itself fails.
      await page.keyboard.press("Control+Enter");
      await waitPending(page, "insert_text");
      await refuse(page, "insert_text", "insert_text join error: the work item failed");
      await page.waitForFunction(() => document.querySelector(".notice .notice-detail")?.textContent?.includes("join error"));
      assert.equal(await live.alert(), `${insertFailed}insert_text join error: the work item failed`);

      // Copied to the clipboard: information, said politely.
      await page.keyboard.press("Control+Enter");
      await waitPending(page, "insert_text");
      await shell(page, "answer", "insert_text", { inserted: false, copied: true, note: "" });
      await page.waitForSelector(".notice .note.info");
      assert.equal(await live.status(), `ℹ️ ${t("note.copiedPasteWin")}`);
      assert.equal(await live.alert(), "");
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it("announces no thread, the app not running and the read's note, but not the progress", async () => {
    const { page, errors } = await openPopup(env, { get_detected_source: ok("slack") }, ["read_conversation", "read_thread_full", "ai_action"]);
    const live = await liveRegions(page);
    const coverage = await page.$(".scroll > .live-slot[role=status]");
    await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
    await waitPending(page, "read_conversation");
    const nothing = { messages: [], coverage: { found: false, read: 0, total: null } };
    await shell(page, "answer", "read_conversation", conversation({ ...nothing, note: "" }));
    await page.waitForSelector(".notice .note.err");
    assert.equal(await live.alert(), "⚠️ No thread found. Click inside a Slack thread and try again.");

    await page.click(".section.scope .chip-btn");
    await waitPending(page, "read_conversation");
    const notRunning = "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a conversation, then try again.";
    await shell(page, "answer", "read_conversation", conversation({ ...nothing, note: notRunning }));
    await page.waitForFunction((n: string) => document.querySelector(".notice .note")?.textContent?.includes(n), notRunning);
    assert.equal(await live.alert(), `⚠️ ${notRunning}`);

    await page.click(".section.scope .chip-btn");
    await waitPending(page, "read_conversation");
    await shell(page, "answer", "read_conversation", conversation({ note: "Read the 3 newest messages.", coverage: { found: true, read: 3, total: 9 } }));
    await waitPending(page, "read_thread_full");
    const full = await page.evaluate(() => (window as any).__shell.pendingArgs("read_thread_full")[0].onProgress.__channel__);
    await page.evaluate((id: number) => (window as any).__shell.send(id, 0, { phase: "rewind", read: 3, total: 9 }), full);
    await page.waitForSelector("text=Reading 3/9…");
    assert.equal(await page.$eval(".section.coverage", (el: Element) => el.closest("[aria-live]")), null);
    assert.equal(await coverage!.evaluate((el: Element) => el.textContent), "");
    await shell(page, "answer", "read_thread_full", conversation({ note: "Read the whole thread.", coverage: { found: true, read: 9, total: 9 } }));
    await page.waitForSelector("text=Read the whole thread.");
    assert.equal(await coverage!.evaluate((el: Element) => el.isConnected && el.textContent), "ℹ️ Read the whole thread.");
    assert.deepEqual(await seriousFindings(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("failures of the model and of the channel list", () => {
  for (const language of LANGUAGES) {
    it(`say a model error once, Retry first, and ask for the channel list again (${language})`, async () => {
      const t = (key: string) => translate(language, key);
      const down = "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)";
      const { page, errors } = await openPopup(
        env,
        { get_detected_source: ok("slack"), read_conversation: ok(LONG_READ) },
        ["ai_action"],
        { language },
      );
      const live = await liveRegions(page);
      await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
      await waitPending(page, "ai_action");
      await refuse(page, "ai_action", "request failed: connection refused");
      await page.waitForSelector(".analysis-failed");
      const buttons = (sel: string) => page.$$eval(`${sel} button`, (els: Element[]) => els.map((e) => e.textContent));
      assert.deepEqual(await buttons(".analysis-failed"), [t("note.retry"), t("note.openSettings")]);

      await page.focus(".acmain");
      await page.keyboard.press("Enter");
      await waitPending(page, "ai_action");
      // The run is drawn (its Stop button has the focus) before it fails.
      await page.waitForFunction(() => document.activeElement?.matches(".bottombar .btn.icon"));
      await refuse(page, "ai_action", "request failed: connection refused");
      await page.waitForSelector(".section.notice .retry-btn");
      const notes = await page.$$eval(".scroll .note", (els: Element[]) => els.map((e) => e.textContent));
      assert.deepEqual(notes, [`⚠️ ${t("analysis.failed")}`, `⚠️ ${down}`]);
      assert.deepEqual(await buttons(".analysis-failed"), []);
      assert.deepEqual(await buttons(".section.notice"), [t("note.retry"), t("note.openSettings")]);
      assert.equal(await live.alert(), `⚠️ ${down}${t("note.retry")}${t("note.openSettings")}`);
      // The draft's Stop button has gone: the focus is on Retry.
      await focusReaches(page, `button.chip-btn.retry-btn:${t("note.retry")}`);
      assert.equal(await focusShows(page), true);
      await shot(page, `failures-4-model-down-${language}`);
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(errors, []);
      await page.close();

      // No channel list: the picker says so and asks again.
      const second = await openPopup(env, { list_channels: { ok: false, value: "list_channels join error: gone" } }, [], { language });
      await second.page.waitForSelector(".source-picker .retry-btn");
      assert.equal(await text(second.page, ".source-picker .note"), `⚠️ ${t("source.listFailed")}`);
      assert.equal(await text(second.page, ".source-picker .notice-detail"), "list_channels join error: gone");
      assert.equal(await second.page.getAttribute(".source-picker", "role"), "alert");
      await shot(second.page, `failures-5-no-channels-${language}`);
      assert.deepEqual(await seriousFindings(second.page), []);
      await second.page.evaluate((list: unknown) => ((window as any).__shell.answers.list_channels = { ok: true, value: list }), CHANNELS);
      await second.page.focus(".source-picker .retry-btn");
      await second.page.keyboard.press("Enter");
      await second.page.waitForSelector(".source-picker button:text('Zalo')");
      await focusReaches(second.page, "button.chip-btn:Slack");
      assert.equal(await focusShows(second.page), true);
      assert.deepEqual(second.errors, []);
      await second.page.close();
    });
  }
});

describe("the model's silence, an empty conversation, a broken answer and the tone field", () => {
  for (const language of ["en", "de"]) {
    it(`are announced or said in the user's words, and the tone field opens whole in view (${language})`, async () => {
      const t = (key: string) => translate(language, key);
      const { page, errors } = await openPopup(env, { get_detected_source: ok("slack") }, ["read_conversation", "ai_action"], { language });
      await page.clock.install();
      const live = await liveRegions(page);
      // The analysis panel's own polite region, there before it says anything.
      const analysisSaid = await page.$(".section.analysis > .live-slot[role=status][aria-live=polite]");
      assert.ok(analysisSaid, "the analysis panel has its live region from the start");
      const said = (h: any) => h.evaluate((el: Element) => (el.isConnected ? (el.textContent ?? "") : "gone"));
      const saysSoon = (h: any, expected: string) =>
        page.waitForFunction(([el, e]: [Element, string]) => el.textContent === e, [h, expected]);

      // A conversation without messages.
      await shell(page, "fire", "popup-shown", { trigger: "hotkey" }, "main");
      await waitPending(page, "read_conversation");
      await shell(page, "answer", "read_conversation", conversation({ messages: [], coverage: { found: true, read: 0, total: null } }));
      await saysSoon(analysisSaid, t("analysis.noMessages"));
      await shot(page, `silence-1-empty-${language}`);
      assert.deepEqual(await seriousFindings(page), []);

      // Read again by keys: the model thinks, then stays silent for 5 s.
      await page.focus(".section.scope .chip-btn");
      await page.keyboard.press("Enter");
      await waitPending(page, "read_conversation");
      await shell(page, "answer", "read_conversation", LONG_READ);
      await runOf(page, "evaluate", [{ thinking: true }] as any, false);
      await saysSoon(analysisSaid, t("stage.thinking"));
      await page.clock.fastForward(5000);
      await saysSoon(analysisSaid, t("analysis.slow"));
      await shot(page, `silence-2-analysis-slow-${language}`);
      await runOf(page, "evaluate", [LONG_ANALYSIS], true, 1);
      await page.waitForSelector(".health-badge");
      assert.equal(await said(analysisSaid), "");

      // Draft by keys: its panel's region says the model thinks.
      await focusReaches(page, `button.acmain:${t("actions.draft")}`);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() =>
        (window as any).__shell.pending.some((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === "draft"),
      );
      const outputSaid = await page.waitForSelector(".section.output > .live-slot[role=status][aria-live=polite]");
      await runOf(page, "draft", [{ thinking: true }] as any, false);
      await saysSoon(outputSaid, t("stage.thinking"));
      await shot(page, `silence-3-draft-thinking-${language}`);
      await runOf(page, "draft", ["OPTION:concise|Friday works.\nOPTION:detailed|Friday works for me.\nOPTION:clarifying|Which bug?"], true, 1);
      await runOf(page, "verdict", ["ON-POINT — answers the date"]);
      await page.waitForSelector(".verdict");
      assert.equal(await said(outputSaid), "");

      // Rewrite by keys, from the top of the panel: the tone field and its
      // Send button come into view with it, the field focused.
      await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 0));
      await page.focus(".action-chips .chip-btn:nth-child(2)");
      await page.keyboard.press("Enter");
      await page.waitForSelector(".tone-composer input:focus");
      assert.equal(await inView(page, ".tone-composer"), true);
      assert.equal(await inView(page, ".tone-composer .chip-btn"), true);
      await shot(page, `silence-4-tone-field-${language}`);
      assert.deepEqual(await seriousFindings(page), []);

      // The rewrite's answer breaks off: what happened in the user's words,
      // the backend's under them, announced at once.
      await page.keyboard.type("casual");
      await page.keyboard.press("Enter");
      await runOf(page, "rewrite", ["Friday works for me, "], false);
      await page.waitForSelector(".out-body.cursor");
      await refuse(page, "ai_action", "stream error: the answer ended before the server finished it");
      await page.waitForSelector(".section.notice .notice-detail");
      assert.equal(
        await live.alert(),
        `⚠️ ${t("note.answerBroke")}stream error: the answer ended before the server finished it${t("note.retry")}${t("note.openSettings")}`,
      );
      assert.equal(await text(page, ".section.output .incomplete-mark"), t("out.incomplete"));
      assert.equal(await inView(page, ".section.notice"), true);
      await shot(page, `silence-5-rewrite-broke-off-${language}`);
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
