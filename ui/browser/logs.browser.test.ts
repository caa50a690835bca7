// The logs window against the built page with a scripted in-app log: new
// lines followed at the bottom, a reader scrolled up left alone, the exact
// text copied, HTML in a message shown as text, and Clear.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { FIRST_RUN_CONFIG, ok, openPage, servedPage } from "./harness.mjs";
import { callsOf } from "./scripted_backend.mjs";

const env = servedPage();
const START = Date.parse("2026-12-16T17:00:00+01:00");
let opened = 0;

// The log the backend holds: `__log(n)` appends n records (or the records
// given); get_logs_since and clear_logs answer from it as the program does.
async function logsWindow() {
  const p = await openPage(env.browser.context, env.server.url, "logs", {
    load_config: ok({ ...FIRST_RUN_CONFIG, theme: "dark" }),
  });
  await p.page.setViewportSize({ width: 700, height: 560 });
  await p.page.addInitScript(() => {
    const wire = (window as any).__TALVEX_SHELL__;
    const held: any[] = [];
    let seq = 0;
    (window as any).__log = (more: number | any[]) => {
      const records = typeof more === "number" ? Array.from({ length: more }, () => ({})) : more;
      for (const r of records) {
        seq += 1;
        const ts = `2026-12-16T17:${String(seq % 60).padStart(2, "0")}:00+01:00`;
        held.push({ seq, ts, level: "WARN", target: "talvex::reminder_loop", msg: `tick ${seq}`, ...r });
      }
    };
    const plain = wire.invoke.bind(wire);
    wire.invoke = (command: string, argsJson: string) => {
      if (command === "get_logs_since") {
        (window as any).__shellCalls.push([command, argsJson]);
        const { after } = JSON.parse(argsJson);
        return Promise.resolve(JSON.stringify(held.filter((r) => r.seq > after)));
      }
      if (command === "clear_logs") {
        (window as any).__shellCalls.push([command, argsJson]);
        held.splice(0);
        return Promise.resolve("null");
      }
      return plain(command, argsJson);
    };
  });
  // Time stands still unless the test moves it: the view starts after the
  // first frame, and polls come only from runFor. The clock is the
  // browser's, so each window pauses an hour past the last.
  opened += 1;
  await p.page.clock.install({ time: START });
  await p.page.clock.pauseAt(START + opened * 3_600_000);
  return p;
}

const lineCount = (page) => page.$$eval(".logs-line", (l) => l.length);
const scroll = (page) =>
  page.$eval(".logs-list", (el) => ({ top: el.scrollTop, gap: el.scrollHeight - el.scrollTop - el.clientHeight }));
// One poll's worth of time, then the page's answer on screen.
async function nextPoll(page, expectLines: number) {
  await page.clock.runFor(1000);
  await page.waitForFunction((n) => document.querySelectorAll(".logs-line").length === n, expectLines);
}

describe("the logs window", () => {
  it("follows new lines at the bottom and leaves a reader scrolled up where they are", async () => {
    const { page, errors, open } = await logsWindow();
    await open();
    await page.waitForSelector("text=No log lines.");
    let n = 0;
    // Two lines a second: a small step each time, so the list keeps following.
    while (n < 60) {
      await page.evaluate(() => (window as any).__log(2));
      n += 2;
      await nextPoll(page, n);
      assert.ok((await scroll(page)).gap < 1, `at the bottom after ${n} lines`);
    }
    assert.ok((await scroll(page)).top > 0, "the list overflows");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");

    // Scrolled up more than 80 px: new lines leave the position alone.
    await page.$eval(".logs-list", (el) => (el.scrollTop = 100));
    await page.evaluate(() => (window as any).__log(2));
    await nextPoll(page, (n += 2));
    assert.equal((await scroll(page)).top, 100);

    // Back at the bottom, it follows again.
    await page.$eval(".logs-list", (el) => (el.scrollTop = el.scrollHeight));
    await page.evaluate(() => (window as any).__log(2));
    await nextPoll(page, (n += 2));
    assert.ok((await scroll(page)).gap < 1);

    // A batch taller than 80 px is measured after it is drawn: it stays put.
    const before = (await scroll(page)).top;
    await page.evaluate(() => (window as any).__log(10));
    await nextPoll(page, (n += 10));
    assert.equal((await scroll(page)).top, before);
    await page.screenshot({ path: "/tmp/talvex-logs-following.png" });

    const afters = (await callsOf(page)).filter((c) => c.command === "get_logs_since").map((c) => c.args.after);
    assert.equal(afters[0], 0);
    assert.equal(afters.at(-1), n - 10);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("copies exactly the shown lines, shows HTML in a message as text, and clears", async () => {
    await env.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: env.server.url });
    const { page, errors, open } = await logsWindow();
    const html = '<img src=x onerror="window.__hit=1"><b>bold</b>';
    await page.addInitScript((m) => {
      (window as any).__log([
        { level: "ERROR", target: "talvex::uia", msg: `read failed: ${m}` },
        { level: "WARN", target: "talvex::shell", msg: "tray status\n  second line" },
        { level: "TRACE", target: "talvex::uia", msg: "never shown" },
        { level: "WARN", target: "talvex::ai", msg: "model server did not answer" },
      ]);
    }, html);
    await open();
    await nextPoll(page, 3);
    assert.equal(await page.textContent(".logs-error .logs-msg"), `read failed: ${html}`);
    assert.equal(await page.$$eval(".logs-list img, .logs-list b", (e) => e.length), 0);
    assert.equal(await page.evaluate(() => (window as any).__hit), undefined);
    await page.screenshot({ path: "/tmp/talvex-logs.png" });

    await page.fill(".logs-search", "  UIA ");
    assert.equal(await lineCount(page), 1);
    await page.fill(".logs-search", "");
    await page.click("label:has-text('ERROR')");
    await page.click("button:text-is('Copy')");
    await page.waitForSelector("button:text-is('Copied')");
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      "2026-12-16T17:02:00+01:00 WARN talvex::shell: tray status\n  second line\n" +
        "2026-12-16T17:04:00+01:00 WARN talvex::ai: model server did not answer",
    );
    await page.clock.runFor(1500);
    await page.waitForSelector("button:text-is('Copy')");

    await page.click("button:text-is('Clear')");
    await page.waitForSelector("text=No log lines.");
    await page.evaluate(() => (window as any).__log(1));
    await nextPoll(page, 1);
    assert.equal(await page.textContent(".logs-msg"), "tick 5");
    assert.equal((await callsOf(page)).filter((c) => c.command === "clear_logs").length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("asks nothing while the page is hidden, and at once when it shows again", async () => {
    const { page, errors, open } = await logsWindow();
    // The page's own visibility, as the desktop shell reports a hidden window.
    await page.addInitScript(() => {
      (window as any).__visibility = "hidden";
      Object.defineProperty(document, "visibilityState", { get: () => (window as any).__visibility, configurable: true });
      (window as any).__setVisibility = (state: string) => {
        (window as any).__visibility = state;
        document.dispatchEvent(new Event("visibilitychange"));
      };
    });
    const polls = async () => (await callsOf(page)).filter((c) => c.command === "get_logs_since").length;
    await open();
    await page.waitForSelector("text=No log lines.");
    await page.evaluate(() => (window as any).__log(3));
    await page.clock.runFor(10_000);
    assert.equal(await polls(), 0);

    await page.evaluate(() => (window as any).__setVisibility("visible"));
    await page.waitForFunction(() => document.querySelectorAll(".logs-line").length === 3);
    assert.equal(await polls(), 1);
    await page.evaluate(() => (window as any).__log(1));
    await nextPoll(page, 4);
    assert.equal(await polls(), 2);

    await page.evaluate(() => (window as any).__setVisibility("hidden"));
    await page.clock.runFor(10_000);
    assert.equal(await polls(), 2);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
