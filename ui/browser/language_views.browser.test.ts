// The popup and the settings window drawn in the languages whose texts run
// longest or use other scripts, the reminders window in every language, at
// the windows' own sizes: no text may be pushed past its box or widen the page. A screenshot of each goes to
// TALVEX_LANG_SHOTS (default /tmp/talvex-lang) to be looked at by eye.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { describe, it } from "vitest";

import { SUPPORTED_LANGUAGES, translate } from "../src/i18n";
import { TABS } from "../src/reminders";
import { openPage, servedPage } from "./harness.mjs";
import { installPopupShell } from "./popup_shell.mjs";
import { installBackend } from "./scripted_backend.mjs";

const SHOTS = process.env.TALVEX_LANG_SHOTS ?? "/tmp/talvex-lang";
mkdirSync(SHOTS, { recursive: true });

const LANGUAGES = ["de", "hi", "th", "vi"];

const flags = {
  hasThreads: false, hasDmGroup: false, streamsFull: false, needsStatus: false,
  readsReactions: false, keepsPopupOpen: false, needsAxPermission: false,
};
const CHANNELS = [
  { ...flags, id: "slack", displayName: "Slack", scopes: ["auto", "channel", "thread"], defaultScope: "auto", platforms: ["macos", "windows"], hasThreads: true, streamsFull: true },
  { ...flags, id: "zalo", displayName: "Zalo", scopes: ["auto", "selected", "entire"], defaultScope: "entire", platforms: ["macos", "windows"], hasDmGroup: true, keepsPopupOpen: true },
  { ...flags, id: "whatsapp", displayName: "WhatsApp", scopes: ["auto", "selected", "entire"], defaultScope: "entire", platforms: ["macos", "windows"], hasDmGroup: true, keepsPopupOpen: true },
];
const config = (language: string) => ({
  backend: "lmStudio", endpoint: "http://localhost:1234", model: "gemma3:4b",
  hotkey: { mods: ["ctrl", "alt"], code: "KeyA" }, launchAtLogin: true, language,
  theme: "dark", onboarded: true, version: 2, lastSource: "slack", whatsappSelfName: null,
  reminder: { enabled: true, time: "17:30" }, reminderHotkey: { mods: ["alt"], code: "KeyR" },
  simulatorMode: false,
});
const message = (author: string, text: string) => ({ author, time: "today 09:00", text, is_self: false, reactions: [] });
const READ = {
  trusted: true, pid: 7, conversation: "design-review", kind: "group", scope: "thread",
  messages: [message("Mai", "Can we ship on Friday?"), message("Tuan", "QA still has two open bugs.")],
  note: "", coverage: { found: true, read: 2, total: null }, currentUser: "Linh",
};
// An analysis with an issue in every group and the user not addressed, so
// the health block and both warnings are drawn.
const ANALYSIS = [
  "Participants: 3\nStatus: waiting on QA\nCore question: ship on Friday?\nKey context: two open bugs\n",
  "PARTICIPANT:engaged|Mai|asked for a date\nPARTICIPANT:open|Tuan|owns QA\nPARTICIPANT:not-addressed|Linh|not mentioned\n",
  "ISSUE:reply|Friday is not confirmed\nISSUE:flow|no owner for the second bug\nISSUE:participant|Linh is not in the loop\n",
  "HEALTH:attention|Blocked on QA",
];
const DRAFT = ["OPTION:concise|Friday works if QA clears.\n", "OPTION:detailed|Friday works: I take bug one today.\n", "OPTION:clarifying|Which bug is still open?"];

const env = servedPage();

// Every element of the view whose content is wider than its box, and the
// page when it is wider than the window.
async function overflows(page: any): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const doc = document.documentElement;
    if (doc.scrollWidth > window.innerWidth) out.push(`page ${doc.scrollWidth} > ${window.innerWidth}`);
    for (const el of document.querySelectorAll("[data-view] *")) {
      const e = el as HTMLElement;
      if (e.clientWidth === 0 || e.scrollWidth <= e.clientWidth) continue;
      const text = (e.textContent || (e as HTMLInputElement).placeholder || "").trim().slice(0, 60);
      out.push(`${e.tagName.toLowerCase()}.${e.className} ${e.scrollWidth} > ${e.clientWidth}: ${text}`);
    }
    return out;
  });
}

async function popupPage(language: string) {
  const page = await env.browser.context.newPage();
  const errors: string[] = [];
  page.on("console", (m: any) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e: any) => errors.push(String(e)));
  const ok = (value: unknown) => ({ ok: true, value });
  await page.addInitScript(installPopupShell, {
    label: "main",
    answers: {
      is_windows: ok(true),
      load_config: ok(config(language)),
      list_channels: ok(CHANNELS),
      set_last_source: ok(null),
      get_detected_source: ok("slack"),
      read_conversation: ok(READ),
    },
    held: ["ai_action"],
  });
  await page.emulateMedia({ colorScheme: "dark", reducedMotion: "reduce" });
  await page.goto(env.server.url);
  await page.waitForSelector("[data-view=PopupView]");
  return { page, errors };
}

// Streams the pieces on the pending call for `action`, then ends it.
async function run(page: any, action: string, pieces: string[]) {
  const pending = (a: string) =>
    page.waitForFunction(
      (x: string) => (window as any).__shell.pending.some((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === x),
      a,
    );
  await pending(action);
  await page.evaluate(
    ([a, ps]: [string, string[]]) => {
      const s = (window as any).__shell;
      const i = s.pending.findIndex((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === a);
      const call = s.pending[i];
      ps.forEach((piece, k) => s.send(JSON.parse(call.args).onChunk.__channel__, k, piece));
      s.pending.splice(i, 1);
      call.resolve(JSON.stringify(""));
    },
    [action, pieces],
  );
}

describe.each(LANGUAGES)("in %s", (code) => {
  const t = (key: string) => translate(code, key);

  it("the popup with a read conversation, its analysis and drafts fits the 640 px window", async () => {
    const { page, errors } = await popupPage(code);
    await page.evaluate(() => (window as any).__shell.fire("popup-shown", { trigger: "hotkey" }, "main"));
    await run(page, "evaluate", ANALYSIS);
    await page.waitForSelector(".health-badge");
    assert.equal((await page.textContent(".scope-left"))?.trim(), `📌 design-review · ${t("scope.thread")} · 2 ${t("scope.msgs")}`);
    await page.click(".acmain");
    await page.waitForSelector(".warning-modal");
    await page.screenshot({ path: `${SHOTS}/popup-${code}-confirm.png` });
    const confirm = await overflows(page);
    await page.click(".warning-modal .chip-btn.primary");
    await run(page, "draft", DRAFT);
    await run(page, "verdict", ["PARTIAL — does not name a time"]);
    await page.waitForSelector(".verdict.warn");
    // The tone field of a rewrite, under the drafts.
    await page.click(`.action-chips .chip-btn:text-is('${t("actions.rewrite")}')`);
    await page.waitForSelector(".tone-composer");
    const tabs = await page.$$eval(".tone-seg button", (b: Element[]) => b.map((x) => x.textContent));
    assert.deepEqual(tabs, [t("draft.concise"), t("draft.detailed"), t("draft.clarifying")]);
    await page.screenshot({ path: `${SHOTS}/popup-${code}.png` });
    await page.evaluate(() => document.querySelector(".popup .scroll")!.scrollTo(0, 1e6));
    await page.screenshot({ path: `${SHOTS}/popup-${code}-scrolled.png` });
    assert.deepEqual([...confirm, ...(await overflows(page))], [], `${code} popup overflows`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("the settings window fits its 620 px width", async () => {
    const p = await openPage(env.browser.context, env.server.url, "settings", {});
    await installBackend(p.page, {
      config: config(code),
      health: { connected: true, models: ["gemma3:4b", "qwen3:8b"], error: null },
      whatsapp: { ok: true, value: "Linh" },
    });
    await p.page.setViewportSize({ width: 620, height: 620 });
    await p.open();
    await p.page.waitForSelector(`h1:text-is('${t("set.title")}')`);
    await p.page.click(`button:text-is('${t("set.test")}')`);
    await p.page.waitForSelector(`.ok:text-is('${t("set.connected")}')`);
    // The model guide open, so its steps are drawn too.
    await p.page.click(".model-guide-details summary");
    await p.page.waitForSelector(`text=${t("guide.download")}`);
    await p.page.screenshot({ path: `${SHOTS}/settings-${code}.png`, fullPage: true });
    assert.deepEqual(await overflows(p.page), [], `${code} settings overflow`);
    assert.deepEqual(p.errors, []);
    await p.page.close();
  });

});

// The reminders window in every language, since its tab row has room for
// little more: the row itself is measured, each tab with a two-digit badge,
// as no model of it (labels, paddings, gaps) came within 20 px of the real.
describe.each(SUPPORTED_LANGUAGES.map((l) => l.code))("in %s", (code) => {
  const t = (key: string) => translate(code, key);

  it("the reminders window fits its 420 px width, its tabs on one line", async () => {
    const row = (id: number, source: string, change = {}) => ({
      id, description: "Send the release notes to QA before the Friday review", source, assigner: "mai",
      deadline: "Friday 5pm", detectedAt: 1_780_000_000, status: "pending", deferredCount: 0, ...change,
    });
    // Twelve items of each app the window has a tab for.
    const apps = TABS.filter((tab) => tab !== "all");
    const items = apps.flatMap((app, a) =>
      Array.from({ length: 12 }, (_, i) => row(12 * a + i + 1, `${app}:Team ${i}`, i === 0 ? { deferredCount: 12 } : {})),
    );
    const p = await openPage(env.browser.context, env.server.url, "reminder", {
      load_config: { ok: true, json: JSON.stringify({ ...config(code), reminder: { enabled: false, time: "17:30" } }) },
      list_reminders: { ok: true, json: JSON.stringify(items) },
      open_conversation: { ok: false, json: JSON.stringify("unsupported") },
    });
    await p.page.setViewportSize({ width: 420, height: 560 });
    await p.open();
    await p.page.waitForSelector(".reminder-row");
    const badges = await p.page.$$eval(".reminder-tab-badge", (b: Element[]) => b.map((x) => x.textContent));
    assert.deepEqual(badges, apps.map(() => "12"), "a badge of 12 on every app's tab");
    // The width the tabs take unwrapped, against the width the row has.
    const tabs = await p.page.$eval(".reminder-tabs", (el: HTMLElement) => {
      const has = el.clientWidth;
      el.style.width = "max-content";
      const needs = el.getBoundingClientRect().width;
      el.style.width = "";
      return { has, needs: Math.ceil(needs) };
    });
    console.log(`${code} reminder tabs: ${tabs.needs}/${tabs.has} px`);
    assert.ok(tabs.needs <= tabs.has, `${code} reminder tabs need ${tabs.needs} of ${tabs.has} px`);
    await p.page.click(".reminder-open >> nth=0");
    await p.page.waitForSelector(`text=${t("reminder.open.failed")}`);
    await p.page.screenshot({ path: `${SHOTS}/reminders-${code}.png`, fullPage: true });
    assert.deepEqual(await overflows(p.page), [], `${code} reminders overflow`);
    assert.deepEqual(p.errors, []);
    await p.page.close();
  });
});
