// The first run on the Windows form, from welcome to finish, against the
// built page with a scripted backend.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { translate } from "../src/i18n";
import { findingsInBothSchemes } from "./axe.mjs";
import { FIRST_RUN_CONFIG, openPage, servedPage } from "./harness.mjs";
import { callsOf, installBackend } from "./scripted_backend.mjs";

const STORED = FIRST_RUN_CONFIG;

const env = servedPage();

async function firstRun(health: unknown, extra: Record<string, unknown> = {}) {
  const p = await openPage(env.browser.context, env.server.url, "main", {});
  await installBackend(p.page, { config: STORED, health, whatsapp: { ok: false, value: "not_running" }, ...extra });
  await p.page.emulateMedia({ colorScheme: "dark" });
  await p.open();
  await p.page.waitForSelector("[data-view=OnboardingView]");
  return p;
}

const railTexts = (page) =>
  page.$$eval(".onboard-rail-step", (steps) =>
    steps.map((s) => ({ text: s.textContent, current: s.getAttribute("aria-current"), disabled: s.disabled })),
  );
const heading = (page) => page.textContent(".onboard-body h1");

describe("the first run on Windows", () => {
  it("goes from welcome to finish and stores the choices", async () => {
    const { page, errors } = await firstRun({ connected: true, models: ["qwen3:8b", "gemma3:4b"], error: null });
    await page.clock.install();

    // Welcome: four steps, the popup hotkey as Windows writes it.
    assert.deepEqual(await railTexts(page), [
      { text: "1Welcome", current: "step", disabled: false },
      { text: "2Install 9router", current: null, disabled: true },
      { text: "3Connect & model", current: null, disabled: true },
      { text: "4Reminders", current: null, disabled: true },
    ]);
    assert.equal(await page.isVisible("text=⌨️ Press Ctrl+Alt+A anytime to activate"), true);
    assert.equal(await page.isDisabled("button:text-is('Back')"), true);
    await page.screenshot({ path: "/tmp/talvex-onboarding-1-welcome.png" });

    // Install: the commands, copied through the page's clipboard.
    await page.click("button:text-is('Next →')");
    assert.equal(await heading(page), "Install & run 9router");
    assert.deepEqual(await page.$$eval(".onboard-cmd code", (c) => c.map((e) => e.textContent)), [
      "npm install -g 9router",
      "9router",
    ]);
    await page.evaluate(() => {
      (window as any).__copied = [];
      navigator.clipboard.writeText = async (t) => void (window as any).__copied.push(t);
    });
    await page.click(".onboard-cmd >> nth=0 >> button");
    await page.waitForSelector(".onboard-cmd >> nth=0 >> button:text-is('Copied ✓')");
    assert.deepEqual(await page.evaluate(() => (window as any).__copied), ["npm install -g 9router"]);
    await page.screenshot({ path: "/tmp/talvex-onboarding-2-install.png" });
    await page.clock.runFor(2000);
    await page.waitForSelector(".onboard-cmd >> nth=0 >> button:text-is('Copy')");

    // Connect: "Next →" warns until a test answered connected.
    await page.click("button:text-is('Next →')");
    assert.equal(await heading(page), "Connect & pick a model");
    await page.click("button:text-is('Next →')");
    await page.waitForSelector(".warning-modal");
    assert.equal(
      (await page.textContent(".warning-text"))?.trim(),
      "⚠️ Connection not tested yet — You haven't successfully tested your LLM connection. Talvex can't generate replies until it works. Test it now, or continue and finish setup later.",
    );
    await page.screenshot({ path: "/tmp/talvex-onboarding-3-untested.png" });
    await page.click("button:text-is('Go back & test')");
    assert.equal(await page.isVisible(".warning-modal"), false);
    assert.equal(await heading(page), "Connect & pick a model");

    await page.selectOption(".ai-connection select >> nth=0", "nineRouter");
    assert.equal(await page.inputValue(".ai-connection input >> nth=0"), "http://localhost:20128");
    await page.click("button:text-is('Test Connection')");
    await page.waitForSelector("text=● Connected");
    // The model the user had not chosen becomes the first listed one.
    assert.equal(await page.inputValue(".ai-connection select >> nth=1"), "qwen3:8b");
    await page.selectOption(".ai-connection select >> nth=1", "gemma3:4b");
    await page.click("summary:text-is('Need help installing a model?')");
    await page.click(".model-guide-item >> nth=1 >> button:text-is('Download ↗')");
    assert.deepEqual(await page.evaluate(() => (window as any).__opened), ["https://ollama.com/"]);
    await page.screenshot({ path: "/tmp/talvex-onboarding-3-connect.png", fullPage: true });

    // Reminders: off keeps the time and the presets disabled.
    await page.click("button:text-is('Next →')");
    assert.equal(await heading(page), "End-of-day reminders");
    assert.equal(await page.isDisabled("button:text-is('5:00 PM')"), true);
    assert.equal(await page.isDisabled("input[type=time]"), true);
    await page.click(".switch-row");
    await page.click("button:text-is('5:00 PM')");
    assert.equal(await page.inputValue("input[type=time]"), "17:00");
    assert.deepEqual((await railTexts(page)).map((s) => s.text), [
      "✓Welcome",
      "✓Install 9router",
      "✓Connect & model",
      "4Reminders",
    ]);
    await page.screenshot({ path: "/tmp/talvex-onboarding-4-reminders.png" });

    // Finish: the working copy stored as onboarded, the popup replaces it.
    await page.click("button:text-is('Finish')");
    await page.waitForSelector("[data-view=PopupView]");
    const saved = await page.evaluate(() => (window as any).__saved);
    assert.deepEqual(saved, [
      {
        ...STORED,
        backend: "nineRouter",
        endpoint: "http://localhost:20128",
        model: "gemma3:4b",
        onboarded: true,
        reminder: { enabled: true, time: "17:00" },
      },
    ]);
    // The finished onboarding's own commands; the popup that replaces it
    // then makes its own calls, and its reminder notifications load the
    // configuration once as it appears.
    const commands = (await callsOf(page)).map((c) => c.command);
    const from = commands.indexOf("ai_health");
    assert.deepEqual(commands.slice(from, from + 5), [
      "ai_health",
      "save_config",
      "load_config",
      "load_config",
      "close_reminder",
    ]);
    assert.deepEqual((await callsOf(page)).find((c) => c.command === "ai_health")?.args, {
      endpoint: "http://localhost:20128",
    });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("moves on past an untested connection and steps back along the rail", async () => {
    const { page, errors } = await firstRun({ connected: false, models: [], error: "connection refused" });
    await page.click("button:text-is('Next →')");
    await page.click("button:text-is('Next →')");
    await page.click("button:text-is('Test Connection')");
    await page.waitForSelector("text=○ Disconnected");
    await page.click("button:text-is('Next →')");
    await page.click("button:text-is('Continue anyway')");
    assert.equal(await heading(page), "End-of-day reminders");
    // Back on the rail: later steps stay reachable and show their numbers.
    await page.click(".onboard-rail-step >> nth=0");
    assert.deepEqual(await railTexts(page), [
      { text: "1Welcome", current: "step", disabled: false },
      { text: "2Install 9router", current: null, disabled: false },
      { text: "3Connect & model", current: null, disabled: false },
      { text: "4Reminders", current: null, disabled: false },
    ]);
    // Keyboard: from the rail's first step, Tab walks the rail and then the
    // actions ("Back" is disabled on the first step); Enter picks a step.
    await page.focus(".onboard-rail-step >> nth=0");
    const order: string[] = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement?.textContent ?? ""));
    }
    assert.deepEqual(order, ["2Install 9router", "3Connect & model", "4Reminders", "Next →"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    assert.equal(await heading(page), "End-of-day reminders");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says a refused finish in the user's words inside the window, lets a taken hotkey be changed by keys, and finishes", async () => {
    const TAKEN = "that shortcut is unavailable (already in use)";
    const { page, errors } = await firstRun({ connected: true, models: [] }, { refuseSaves: 1, saveError: TAKEN });
    await page.click(".onboard-rail-step >> nth=0");
    for (let i = 0; i < 2; i++) await page.click("button:text-is('Next →')");
    await page.click("button:text-is('Test Connection')");
    await page.waitForSelector("text=● Connected");
    await page.click("button:text-is('Next →')");
    // By keys from here on: Finish has the focus after the Tab.
    await page.focus("button:text-is('Back')");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    const line = page.locator(".onboard-finish-problem [role=alert]").first();
    await line.waitFor();
    assert.equal(await line.textContent(), `This shortcut can't be used. Choose another. ${TAKEN}`);
    const box = await line.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= 620, "the error shows inside the window");
    assert.equal(await heading(page), "End-of-day reminders");
    await page.screenshot({ path: "/tmp/talvex-onboarding-5-finish-refused.png" });

    // The hotkey fields of the settings: Shift+Tab back to the reminder
    // hotkey, then the popup hotkey; Enter waits, the keys are captured.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Ctrl+Alt+A");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Press keys…");
    // A bare key is refused by the settings' rule, and the field keeps waiting.
    await page.keyboard.press("KeyK");
    await page.waitForSelector(".onboard-finish-problem label + .settings-err");
    await page.keyboard.press("Control+Shift+KeyJ");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Ctrl+Shift+J");
    const rebinds = (await callsOf(page)).filter((c) => c.command.startsWith("rebind"));
    assert.deepEqual(rebinds, [{ command: "rebind_hotkey", args: { hotkey: { mods: ["ctrl", "shift"], code: "KeyJ" } } }]);
    await page.screenshot({ path: "/tmp/talvex-onboarding-5-hotkey-changed.png" });

    await page.click("button:text-is('Finish')");
    await page.waitForSelector("[data-view=PopupView]");
    const saved = await page.evaluate(() => (window as any).__saved);
    assert.deepEqual(saved.map((c) => c.hotkey), [{ mods: ["ctrl", "shift"], code: "KeyJ" }]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

async function onboardingIn(language: string, extra: Record<string, unknown> = {}) {
  const p = await openPage(env.browser.context, env.server.url, "main", {});
  await installBackend(p.page, {
    config: { ...STORED, language },
    health: { connected: false, models: [], error: "connection refused" },
    whatsapp: { ok: false, value: "not_running" },
    ...extra,
  });
  await p.open();
  await p.page.waitForSelector("[data-view=OnboardingView]");
  return p;
}

describe("the first run in its window, in two languages and both schemes", () => {
  it.each(["en", "vi"])("shows whole common endpoints and a refused finish in %s, with no serious axe finding", async (language) => {
    const TAKEN = "that shortcut is unavailable (already in use)";
    const { page, errors } = await onboardingIn(language, { refuseSaves: 1, saveError: TAKEN });
    const t = (key: string) => translate(language, key);
    for (let i = 0; i < 2; i++) await page.click(`button:text-is('${t("onboard.next")}')`);
    const endpoint = page.locator(".ai-connection input.endpoint-input");
    for (const url of ["http://127.0.0.1:11434/v1", "http://localhost:20128/v1"]) {
      await endpoint.fill(url);
      assert.equal(await endpoint.evaluate((el: HTMLInputElement) => el.scrollWidth <= el.clientWidth), true, url);
    }
    await page.click(`button:text-is('${t("set.test")}')`);
    await page.waitForFunction((s) => document.querySelector(".ai-test-row [role=status]")?.textContent === s, t("set.disconnected"));
    await page.screenshot({ path: `/tmp/talvex-onboarding-connect-${language}.png` });
    assert.deepEqual(await findingsInBothSchemes(page), []);

    await page.click(`button:text-is('${t("onboard.next")}')`);
    await page.click(`button:text-is('${t("onboard.connect.untested.continue")}')`);
    await page.click(`button:text-is('${t("onboard.finish")}')`);
    await page.waitForSelector(".onboard-finish-problem .hotkey-btn");
    assert.equal(
      await page.locator(".onboard-finish-problem [role=alert]").first().textContent(),
      `${t("set.hotkeyRefused")} ${TAKEN}`,
    );
    await page.screenshot({ path: `/tmp/talvex-onboarding-refused-${language}.png` });
    assert.deepEqual(await findingsInBothSchemes(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("a taken hotkey at the finish, in two languages", () => {
  it.each(["en", "de"])("says one refusal at a time, and none once a hotkey is accepted, by keys (%s)", async (language) => {
    const TAKEN = "that shortcut is unavailable (already in use)";
    const HELD = "that shortcut is unavailable (held by another program)";
    const { page, errors } = await onboardingIn(language, { refuseSaves: 1, saveError: TAKEN, refuse: { rebind_hotkey: HELD } });
    const t = (key: string) => translate(language, key);
    assert.equal(await page.getAttribute("nav.onboard-rail", "aria-label"), t("onboard.rail.label"));
    for (let i = 0; i < 3; i++) await page.click(`button:text-is('${t("onboard.next")}')`);
    await page.click(`button:text-is('${t("onboard.connect.untested.continue")}')`);
    const refusals = () => page.$$eval(".onboard-finish-problem [role=alert]", (els: Element[]) => els.map((e) => e.textContent));
    const keyed = () => page.evaluate(() => document.activeElement?.textContent);

    // Finish by keys: the finish's refusal, once.
    await page.focus(`button:text-is('${t("onboard.finish")}')`);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".onboard-finish-problem .hotkey-btn");
    assert.deepEqual(await refusals(), [`${t("set.hotkeyRefused")} ${TAKEN}`]);

    // Back to the popup hotkey's field; a shortcut another program holds is
    // refused: its refusal in place of the finish's, not beside the field too.
    for (let i = 0; i < 3; i++) await page.keyboard.press("Shift+Tab");
    assert.equal(await keyed(), "Ctrl+Alt+A");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+Shift+KeyJ");
    await page.waitForFunction((h: string) => document.querySelector(".onboard-finish-problem [role=alert]")?.textContent?.endsWith(h), HELD);
    assert.deepEqual(await refusals(), [`${t("set.hotkeyRefused")} ${HELD}`]);
    await page.screenshot({ path: `/tmp/talvex-onboarding-rebind-refused-${language}.png` });
    assert.deepEqual(await findingsInBothSchemes(page), []);

    // A free one is accepted: no refusal is left, before any new finish.
    await page.evaluate(() => ((window as any).__backend.refuse = {}));
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+Shift+KeyL");
    await page.waitForFunction(() => !document.querySelector(".onboard-finish-problem [role=alert]"));
    assert.equal(await keyed(), "Ctrl+Shift+L");
    await page.screenshot({ path: `/tmp/talvex-onboarding-rebind-accepted-${language}.png` });

    // Finish by keys, past the reminder hotkey and Back.
    for (let i = 0; i < 3; i++) await page.keyboard.press("Tab");
    assert.equal(await keyed(), t("onboard.finish"));
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-view=PopupView]");
    assert.deepEqual((await page.evaluate(() => (window as any).__saved)).map((c: any) => c.hotkey), [{ mods: ["ctrl", "shift"], code: "KeyL" }]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
