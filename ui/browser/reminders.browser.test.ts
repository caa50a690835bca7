// The reminders window and the reminder notifications of the main window,
// against the built page with a scripted shell: tabs and their keys, the
// rows' actions and their failures, chat text shown as text, and the
// notifications worded in the user's language, also for an event sent
// while the page is still loading.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { findingsInBothSchemes } from "./axe.mjs";
import { FIRST_RUN_CONFIG, err, ok, openPage, servedPage } from "./harness.mjs";
import { callsOf } from "./scripted_backend.mjs";

const CONFIG = { ...FIRST_RUN_CONFIG, onboarded: true, theme: "dark", reminder: { enabled: true, time: "17:30" } };
const HTML = '<img src=x onerror="window.__hit=1"><b>bold</b>';
const at = (h: number, m: number) => new Date(2026, 2, 7, h, m).getTime() / 1000;
const item = (id: number, source: string, change: Record<string, unknown> = {}) => ({
  id,
  description: `Item ${id}`,
  source,
  assigner: "",
  deadline: "",
  detectedAt: at(9, 30),
  status: "pending",
  deferredCount: 0,
  deferUntilDay: null,
  lastDeferredDay: null,
  ...change,
});
const ITEMS = [
  item(1, "slack:#release", { description: "Send the release notes to QA", assigner: "mai", deadline: "Friday 5pm" }),
  item(2, "slack:#design", { description: "Review the onboarding mockups", detectedAt: at(14, 5), deferredCount: 1 }),
  item(3, "zalo:Family", { description: "Book the table for Sunday", assigner: "Linh" }),
  item(4, "whatsapp:Tuan", { description: HTML, assigner: "Tuan" }),
  item(5, "teams:General", { description: "Never shown" }),
  item(6, "zalo:Old", { description: "Cancelled", status: "cancelled" }),
];

const env = servedPage();

// Answers queued by the test go first, each once; then the page's standing
// answers.
function queueAnswers() {
  const wire = (window as any).__TALVEX_SHELL__;
  const plain = wire.invoke.bind(wire);
  (window as any).__next = {};
  wire.invoke = (command: string, argsJson: string) => {
    const queued = (window as any).__next[command]?.shift();
    if (!queued) return plain(command, argsJson);
    (window as any).__shellCalls.push([command, argsJson]);
    return queued.ok ? Promise.resolve(queued.json) : Promise.reject(queued.json);
  };
}
const queue = (page, command: string, answer: { ok: boolean; json: string }) =>
  page.evaluate(([c, a]) => ((window as any).__next[c] ??= []).push(a), [command, answer] as const);

async function reminders(answers: Record<string, unknown> = {}) {
  const p = await openPage(env.browser.context, env.server.url, "reminder", {
    list_reminders: ok(ITEMS),
    load_config: ok(CONFIG),
    open_conversation: err("unsupported"),
    ...answers,
  });
  await p.page.addInitScript(queueAnswers);
  // The reminders window's own size.
  await p.page.setViewportSize({ width: 420, height: 560 });
  await p.open();
  await p.page.waitForSelector(".reminder-row");
  return p;
}
const descs = (page) => page.$$eval(".reminder-desc", (els) => els.map((e) => e.textContent));
const tabs = (page) => page.$$eval("[role=tab]", (els) => els.map((e) => `${e.textContent}${e.getAttribute("aria-selected") === "true" ? "*" : ""}`));
const commands = async (page, name: string) => (await callsOf(page)).filter((c) => c.command === name);
const row = (page, n: number) => page.locator(".reminder-row").nth(n);

describe("the reminders window", () => {
  it("lists the three apps' items under badged tabs that the arrow keys move through, wrapping", async () => {
    const { page, errors } = await reminders();
    assert.match((await page.textContent("h1")) ?? "", /^📋 Action Items — \d\d\/\d\d$/);
    assert.deepEqual(await tabs(page), ["All*", "Slack2", "Zalo1", "WhatsApp1"]);
    assert.equal((await descs(page)).length, 4);
    assert.match((await row(page, 0).locator(".reminder-meta").textContent()) ?? "", /^⏰ Friday 5pm·slack:#release·Detected 9:30\sAM·Not completed$/);
    await page.screenshot({ path: "/tmp/talvex-reminders.png", fullPage: true });

    await page.click("#reminder-tab-zalo");
    assert.deepEqual(await descs(page), ["⚠️ @Linh: “Book the table for Sunday”"]);
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await tabs(page), ["All", "Slack2", "Zalo1", "WhatsApp1*"]);
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await tabs(page), ["All*", "Slack2", "Zalo1", "WhatsApp1"]);
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "reminder-tab-whatsapp");
    assert.equal(await page.getAttribute("[role=tabpanel]", "aria-labelledby"), "reminder-tab-whatsapp");
    await page.screenshot({ path: "/tmp/talvex-reminders-whatsapp.png", fullPage: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows a description with markup literally", async () => {
    const { page, errors } = await reminders();
    assert.equal(await page.locator(".reminder-row img, .reminder-row b").count(), 0);
    assert.equal((await descs(page))[3], `⚠️ @Tuan: “${HTML}”`);
    assert.equal(await page.evaluate(() => (window as any).__hit), undefined);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows the deferred count, removes a completed row, and reloads when the backend announces it", async () => {
    const { page, errors } = await reminders({ defer_reminder: ok(2), complete_reminder: ok(null) });
    await row(page, 0).locator("button.r-defer").click();
    await page.waitForSelector(".reminder-row >> nth=0 >> .reminder-badge");
    assert.equal(await row(page, 0).locator(".reminder-badge").textContent(), "deferred 2×");
    await row(page, 1).locator("button.r-done").click();
    await page.waitForFunction(() => document.querySelectorAll(".reminder-row").length === 3);
    assert.deepEqual(await tabs(page), ["All*", "Slack1", "Zalo1", "WhatsApp1"]);
    assert.deepEqual(await commands(page, "defer_reminder"), [{ command: "defer_reminder", args: { id: 1 } }]);
    assert.deepEqual(await commands(page, "complete_reminder"), [{ command: "complete_reminder", args: { id: 2 } }]);

    // The deferred item is no longer due: the announced reload drops it.
    await queue(page, "list_reminders", ok(ITEMS.slice(2)));
    await page.evaluate(() => (window as any).__shellFire("action-items-changed", "null"));
    await page.waitForFunction(() => document.querySelectorAll(".reminder-row").length === 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a failed action shows the command's error and reloads the list", async () => {
    const { page, errors } = await reminders({ dismiss_reminder: err("could not save action items: disk full") });
    await row(page, 2).locator("button.r-dismiss").click();
    await page.waitForSelector("[role=alert]");
    assert.equal(await page.textContent("[role=alert]"), "could not save action items: disk full");
    await page.waitForFunction(() => (window as any).__shellCalls.filter(([c]) => c === "list_reminders").length === 2);
    assert.equal((await descs(page)).length, 4);
    await page.screenshot({ path: "/tmp/talvex-reminders-failed-action.png", fullPage: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("a failed load keeps the rows and offers Retry; a failed opening says so", async () => {
    const { page, errors } = await reminders();
    await queue(page, "list_reminders", err("store locked"));
    await page.evaluate(() => (window as any).__shellFire("reminder-shown", "null", "reminder"));
    await page.waitForSelector("button:text-is('Retry')");
    // The reason is shown, and announced.
    assert.equal(await page.textContent(".note.err"), "Couldn't load reminders. store locked Retry");
    assert.equal(await page.textContent(".note.err [role=alert]"), "Couldn't load reminders. store locked");
    assert.equal((await descs(page)).length, 4);
    await page.screenshot({ path: "/tmp/talvex-reminders-load-failed.png" });
    await page.click("button:text-is('Retry')");
    await page.waitForSelector("button:text-is('Retry')", { state: "detached" });
    assert.equal((await commands(page, "list_reminders")).length, 3);

    // Named by the text it shows, as assistive technology reads it.
    await page.getByRole("button", { name: /^⚠️ @mai: “Send the release notes to QA” ⏰ Friday 5pm/ }).click();
    await page.waitForSelector(".note.err");
    assert.equal(await page.textContent(".note.err[role=alert]"), "Couldn't open the conversation.");
    assert.deepEqual(await commands(page, "open_conversation"), [{ command: "open_conversation", args: { source: "slack:#release" } }]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body || el === null ? "the page" : el.getAttribute("aria-label") ?? el.id;
  });

describe("the reminders window by keyboard and for assistive technology", () => {
  it("hands the focus on when Done or Dismiss removes the focused row: next row, else the one before, else the tab", async () => {
    const { page, errors } = await reminders({ complete_reminder: ok(null), dismiss_reminder: ok(null) });
    // From the tab bar into the first row: its text, then its buttons.
    await page.focus("#reminder-tab-all");
    for (let i = 0; i < 2; i++) await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Done: Send the release notes to QA");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll(".reminder-row").length === 3);
    assert.equal(await focused(page), "Done: Review the onboarding mockups");

    // Dismiss on the last row: the row before takes the focus.
    await page.locator(".reminder-row").last().locator(".r-dismiss").focus();
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.querySelectorAll(".reminder-row").length === 2);
    assert.equal(await focused(page), "Dismiss: Book the table for Sunday");

    // The last row of a tab: the tab keeps the focus on the window.
    await page.click("#reminder-tab-zalo");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Done: Book the table for Sunday");
    await page.keyboard.press("Enter");
    await page.waitForSelector("text=No action items right now.");
    assert.equal(await focused(page), "reminder-tab-zalo");

    // Retry by keys: once the list is back, the note and its button go and
    // the selected tab takes the focus.
    await queue(page, "list_reminders", err("store locked"));
    await page.evaluate(() => (window as any).__shellFire("reminder-shown", "null", "reminder"));
    await page.locator("button:text-is('Retry')").focus();
    await page.keyboard.press("Enter");
    await page.waitForSelector("button:text-is('Retry')", { state: "detached" });
    assert.equal(await focused(page), "reminder-tab-zalo");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("names every row's buttons with the row, and has no serious axe finding in either scheme", async () => {
    const { page, errors } = await reminders({
      load_config: ok({ ...CONFIG, theme: "system", reminder: { enabled: false, time: "17:30" } }),
    });
    const names = await page
      .locator(".reminder-row")
      .first()
      .locator(".reminder-actions button")
      .evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")));
    assert.deepEqual(names, [
      "Done: Send the release notes to QA",
      "Remind tomorrow: Send the release notes to QA",
      "Dismiss: Send the release notes to QA",
    ]);
    // Every note shown: paused, a failed load, a failed opening.
    await queue(page, "list_reminders", err("store locked"));
    await page.evaluate(() => (window as any).__shellFire("reminder-shown", "null", "reminder"));
    await page.waitForSelector("button:text-is('Retry')");
    await page.locator(".reminder-open").first().click();
    await page.waitForSelector("text=Couldn't open the conversation.");
    assert.deepEqual(await findingsInBothSchemes(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each([
    ["en", /^📋 Action Items — \d\d\/\d\d$/, "Couldn't load reminders. store locked"],
    ["de", /^📋 Aufgaben — \d\d\/\d\d$/, "Erinnerungen konnten nicht geladen werden. store locked"],
  ])("speaks %s when the first list cannot be had, with the reason", async (language, heading, alert) => {
    const p = await openPage(env.browser.context, env.server.url, "reminder", {
      list_reminders: err("store locked"),
      load_config: ok({ ...CONFIG, language }),
    });
    await p.page.setViewportSize({ width: 420, height: 560 });
    await p.open();
    await p.page.waitForSelector(".note.err [role=alert]");
    assert.match((await p.page.textContent("h1")) ?? "", heading);
    const [day, month] = [String(new Date().getDate()).padStart(2, "0"), String(new Date().getMonth() + 1).padStart(2, "0")];
    assert.ok(((await p.page.textContent("h1")) ?? "").endsWith(language === "en" ? `${month}/${day}` : `${day}/${month}`));
    assert.equal(await p.page.textContent(".note.err [role=alert]"), alert);
    await p.page.screenshot({ path: `/tmp/talvex-reminders-load-failed-${language}.png` });
    assert.deepEqual(p.errors, []);
    await p.page.close();
  });
});

// The page's standard notifications, recorded; and, like the program's
// shell, events for a page that has not reported ready are held until it
// has (at DOMContentLoaded). `early` sends "reminder-notify" the moment the
// page starts listening for it, before the page has reported ready.
function notificationShell(early: number | null) {
  const w = window as any;
  w.__notes = [];
  w.Notification = class {
    static permission = "granted";
    static requestPermission = () => Promise.resolve("granted");
    constructor(title: string, options: { body: string }) {
      w.__notes.push({ title, body: options.body });
    }
  };
  const wire = w.__TALVEX_SHELL__;
  const listen = wire.listen.bind(wire);
  let ready = false;
  const held: (() => void)[] = [];
  document.addEventListener("DOMContentLoaded", () => {
    ready = true;
    for (const run of held.splice(0)) run();
  });
  wire.listen = (event: string, here: boolean, handler: (json: string) => void) =>
    listen(event, here, (json: string) => (ready ? handler(json) : held.push(() => handler(json)))).then((id: number) => {
      if (event === "reminder-notify" && early !== null) {
        w.__earlyWhileLoading = !ready;
        w.__shellFire("reminder-notify", JSON.stringify({ count: early }));
      }
      return id;
    });
}

async function mainWindow(language: string, early: number | null = null) {
  const p = await openPage(env.browser.context, env.server.url, "main", {
    is_windows: ok(true),
    load_config: ok({ ...CONFIG, language }),
    list_channels: ok([]),
    set_last_source: ok(null),
    notify_reminder: ok(null),
  });
  await p.page.addInitScript(notificationShell, early);
  await p.open();
  await p.page.waitForSelector("[data-view=PopupView]");
  return p;
}
const toasts = async (page) => (await commands(page, "notify_reminder")).map((c) => c.args);
const fire = (page, event: string, count: number) =>
  page.evaluate(([e, n]) => (window as any).__shellFire(e, JSON.stringify({ count: n })), [event, count] as const);

describe("the reminder notifications of the main window", () => {
  it("answer an event sent while the page was loading exactly once", async () => {
    const { page, errors } = await mainWindow("auto", 2);
    assert.equal(await page.evaluate(() => (window as any).__earlyWhileLoading), true);
    // A later event's toast comes after the early one's, and no second copy.
    await fire(page, "reminder-notify", 5);
    await page.waitForFunction(() => (window as any).__shellCalls.filter(([c]) => c === "notify_reminder").length >= 2);
    assert.deepEqual(await toasts(page), [
      { title: "2 reminders still pending", body: "Tap to review before you wrap up.", viewLabel: "View" },
      { title: "5 reminders still pending", body: "Tap to review before you wrap up.", viewLabel: "View" },
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each([
    ["auto", "1 reminder still pending", "3 reminders still pending", "Tap to review before you wrap up.", "View", "1 item removed after 3 days", "3 items removed after 3 days"],
    ["vi", "Còn 1 nhắc nhở chưa xử lý", "Còn 3 nhắc nhở chưa xử lý", "Nhấp để xem lại trước khi kết thúc ngày làm việc.", "Xem", "Đã xóa 1 việc sau 3 ngày", "Đã xóa 3 việc sau 3 ngày"],
  ])("word the toast and the removal for 1 and 3 items in %s", async (language, one, three, body, viewLabel, removedOne, removedThree) => {
    const { page, errors } = await mainWindow(language);
    await fire(page, "reminder-notify", 1);
    await fire(page, "reminder-notify", 3);
    await fire(page, "reminder-auto-dismissed", 1);
    await fire(page, "reminder-auto-dismissed", 3);
    await page.waitForFunction(() => (window as any).__notes.length === 2 && (window as any).__shellCalls.filter(([c]) => c === "notify_reminder").length === 2);
    assert.deepEqual(await toasts(page), [
      { title: one, body, viewLabel },
      { title: three, body, viewLabel },
    ]);
    assert.deepEqual(await page.evaluate(() => (window as any).__notes), [
      { title: "Talvex", body: removedOne },
      { title: "Talvex", body: removedThree },
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
