// The settings window against the built page with a scripted backend:
// hotkey capture, a refused rebind, a reshowing that discards edits, the
// language switch, and what Done and Reset send.
import assert from "node:assert/strict";
import { describe, it } from "vitest";

import { translate } from "../src/i18n";
import { findingsInBothSchemes } from "./axe.mjs";
import { openPage, servedPage } from "./harness.mjs";
import { callsOf, installBackend } from "./scripted_backend.mjs";

const STORED = {
  backend: "ollama",
  endpoint: "http://localhost:11434",
  model: "gemma3:4b",
  hotkey: { mods: ["ctrl", "alt"], code: "KeyA" },
  launchAtLogin: true,
  language: "auto",
  theme: "dark",
  onboarded: true,
  version: 2,
  lastSource: "slack",
  whatsappSelfName: null,
  reminder: { enabled: true, time: "17:30" },
  reminderHotkey: { mods: ["alt"], code: "KeyR" },
  simulatorMode: false,
};
const TAKEN = "that shortcut is unavailable (already in use)";

const env = servedPage();

async function settings(extra: Record<string, unknown> = {}) {
  const p = await openPage(env.browser.context, env.server.url, "settings", {});
  await installBackend(p.page, {
    config: STORED,
    health: { connected: true, models: ["gemma3:4b"], error: null },
    whatsapp: { ok: true, value: "Ana <b>Lima</b>" },
    ...extra,
  });
  await p.open();
  await p.page.waitForSelector("h1:text-is('Settings')");
  return p;
}

const hotkeyButton = (page, label: string) => page.locator(`label:has(> span:text-is('${label}')) button`);
const fire = (page, event: string, payload: unknown = null) =>
  page.evaluate(([e, p]) => (window as any).__shellFire(e, JSON.stringify(p), "settings"), [event, payload]);
const commands = async (page) => (await callsOf(page)).map((c) => c.command);

describe("the settings window", () => {
  it("captures Ctrl+Alt+K from the keyboard and rebinds at once", async () => {
    const { page, errors } = await settings();
    const field = hotkeyButton(page, "Hotkey");
    assert.equal(await field.textContent(), "Ctrl+Alt+A");
    await page.screenshot({ path: "/tmp/talvex-settings.png", fullPage: true });
    await field.click();
    assert.equal(await field.textContent(), "Press keys…");
    // A bare key is refused and the field keeps waiting; Shift alone is no modifier.
    await page.keyboard.press("Shift+KeyK");
    await page.waitForSelector(".settings-err");
    assert.match((await page.textContent(".settings-err")) ?? "", /needs Ctrl, Alt or Win/);
    assert.equal(await field.textContent(), "Press keys…");
    await page.keyboard.press("Control+Alt+KeyK");
    assert.equal(await field.textContent(), "Ctrl+Alt+K");
    const rebinds = (await callsOf(page)).filter((c) => c.command.startsWith("rebind"));
    assert.deepEqual(rebinds, [{ command: "rebind_hotkey", args: { hotkey: { mods: ["alt", "ctrl"], code: "KeyK" } } }]);
    // Nothing was typed into the page and the focus stayed on the field.
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("hotkey-btn")), true);
    const values = await page.$$eval("input[type=text]", (inputs) => inputs.map((i) => (i as HTMLInputElement).value));
    assert.deepEqual(values, ["http://localhost:11434", "gemma3:4b", ""]);
    assert.equal(await page.isVisible(".settings-err"), false);

    // Escape alone ends a wait and keeps the hotkey.
    await field.click();
    await page.keyboard.press("Escape");
    assert.equal(await field.textContent(), "Ctrl+Alt+K");
    assert.equal((await callsOf(page)).filter((c) => c.command.startsWith("rebind")).length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows a refused rebind, then sends the captured hotkey again with Done", async () => {
    const { page, errors } = await settings({ refuse: { rebind_reminder_hotkey: TAKEN } });
    const field = hotkeyButton(page, "Reminder hotkey");
    await field.click();
    await page.keyboard.press("Alt+Shift+KeyN");
    const refusal = page.locator("label:has(> span:text-is('Reminder hotkey')) + .settings-err");
    await refusal.waitFor();
    assert.equal(await refusal.textContent(), `This shortcut can't be used. Choose another. ${TAKEN}`);
    assert.equal(await field.textContent(), "Alt+Shift+N");
    await page.screenshot({ path: "/tmp/talvex-settings-refused.png" });
    await page.click("button:text-is('Done')");
    await page.waitForFunction(() => (window as any).__hidden === 1);
    assert.deepEqual(await page.evaluate(() => (window as any).__saved), [
      { ...STORED, reminderHotkey: { mods: ["alt", "shift"], code: "KeyN" } },
    ]);
    const sent = await commands(page);
    assert.deepEqual(sent.slice(sent.indexOf("rebind_reminder_hotkey")), [
      "rebind_reminder_hotkey",
      "save_config",
    ]);
    // Announced once, after the save.
    assert.deepEqual(await page.evaluate(() => (window as any).__emitted), [["config-changed", 1]]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("discards edits on a new showing and relabels at once on a language change", async () => {
    const { page, errors } = await settings();
    await page.fill(".ai-connection input >> nth=0", "http://localhost:9999");
    await page.selectOption("label:has(> span:text-is('Theme')) select", "light");
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    await fire(page, "settings-shown");
    await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");
    assert.equal(await page.inputValue(".ai-connection input >> nth=0"), "http://localhost:11434");

    const language = page.locator("select:has(option[value=de])");
    await language.selectOption("de");
    assert.equal(await page.textContent("h1"), translate("de", "set.title"));
    assert.equal(await page.textContent("button.chip-btn.primary"), translate("de", "set.done"));
    await language.selectOption("auto");
    assert.equal(await page.textContent("h1"), "Settings");
    // Nothing was saved by either.
    assert.deepEqual(await page.evaluate(() => (window as any).__saved), []);

    // The WhatsApp name read from the app is shown as text, never as markup.
    await page.click("button:text-is('Read from WhatsApp')");
    await page.waitForFunction(() =>
      [...document.querySelectorAll("input")].some((i) => i.value === "Ana <b>Lima</b>"),
    );
    assert.equal(await page.locator(".whatsapp-name b").count(), 0);

    // A focus request highlights the WhatsApp card.
    await fire(page, "settings-focus", "whatsapp-name");
    await page.waitForSelector("section[data-section=whatsapp-name].settings-section-focus");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("Reset stores the Windows defaults, hides and brings up the onboarding", async () => {
    const { page, errors } = await settings();
    await page.click("button:text-is('Reset to defaults')");
    await page.waitForFunction(() => (window as any).__saved.length === 1);
    const [saved] = await page.evaluate(() => (window as any).__saved);
    assert.equal(saved.onboarded, false);
    assert.deepEqual(saved.hotkey, { mods: ["ctrl", "alt"], code: "KeyA" });
    assert.deepEqual(saved.reminderHotkey, { mods: ["alt"], code: "KeyR" });
    assert.equal(saved.endpoint, "http://localhost:1234");
    const sent = await commands(page);
    assert.deepEqual(sent.slice(sent.indexOf("save_config")), ["save_config", "open_onboarding"]);
    assert.deepEqual(await page.evaluate(() => (window as any).__emitted), [["config-changed", 1]]);
    assert.equal(await page.evaluate(() => (window as any).__hidden), 1);
    assert.equal(await page.getAttribute("html", "data-theme"), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("draws in the light theme, with the connection tested", async () => {
    const p = await openPage(env.browser.context, env.server.url, "settings", {});
    await installBackend(p.page, {
      config: { ...STORED, theme: "light", reminder: { enabled: true, time: "18:00" } },
      health: { connected: true, models: ["gemma3:4b", "qwen3:8b"], error: null },
      whatsapp: { ok: false, value: "no_profile" },
    });
    await p.open();
    await p.page.waitForSelector("h1:text-is('Settings')");
    await p.page.click("button:text-is('Test Connection')");
    await p.page.waitForSelector("text=● Connected");
    await p.page.click("button:text-is('Read from WhatsApp')");
    await p.page.waitForSelector(".whatsapp-name [role=alert]");
    assert.equal(await p.page.getAttribute("html", "data-theme"), "light");
    await p.page.screenshot({ path: "/tmp/talvex-settings-light.png", fullPage: true });
    assert.deepEqual(p.errors, []);
    await p.page.close();
  });
});

// What the window shows in its own 620 × 620 size.
async function settingsAtSize(extra: Record<string, unknown> = {}) {
  const p = await openPage(env.browser.context, env.server.url, "settings", {});
  await installBackend(p.page, {
    config: STORED,
    health: { connected: false, models: [], error: "connection refused" },
    whatsapp: { ok: true, value: "Ana" },
    ...extra,
  });
  // ai_health answers only when the test lets it.
  await p.page.addInitScript(() => {
    const wire = (window as any).__TALVEX_SHELL__;
    const invoke = wire.invoke.bind(wire);
    wire.invoke = (command: string, args: string) => {
      if (command !== "ai_health") return invoke(command, args);
      return new Promise((resolve) => ((window as any).__answerHealth = () => resolve(invoke(command, args))));
    };
  });
  await p.page.setViewportSize({ width: 620, height: 620 });
  await p.open();
  await p.page.waitForSelector("[data-view=SettingsView] h1");
  return p;
}
// Whether the whole element is inside the window.
const onScreen = (page, selector: string) =>
  page.$eval(selector, (el: Element) => {
    const box = el.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= innerHeight ? true : `${Math.round(box.top)}–${Math.round(box.bottom)} of ${innerHeight}`;
  });

describe("the settings window at its size", () => {
  it("keeps Done in reach, shows each error beside its field, and confirms a save", async () => {
    const { page, errors } = await settingsAtSize({ refuseSaves: 1, saveError: "endpoint must be localhost: http://10.0.0.2:1234" });
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), "the page is taller than the window");
    for (const y of [0, 400, 1e6]) {
      await page.evaluate((top: number) => scrollTo(0, top), y);
      assert.equal(await onScreen(page, "button:text-is('Done')"), true, `Done at scroll ${y}`);
      assert.equal(await onScreen(page, "button:text-is('Reset to defaults')"), true);
    }

    // Test Connection waits, disabled, with its progress text.
    await page.evaluate(() => scrollTo(0, 0));
    await page.click("button:text-is('Test Connection')");
    assert.equal(await page.isDisabled("button:text-is('Testing…')"), true);
    await page.evaluate(() => (window as any).__answerHealth());
    await page.waitForSelector("button:text-is('Test Connection'):enabled");
    await page.waitForSelector("text=○ Disconnected");

    // A refused key while capturing: beside the field, and no install help.
    const field = hotkeyButton(page, "Hotkey");
    await field.click();
    await page.keyboard.press("KeyK");
    const refusal = page.locator("label:has(> span:text-is('Hotkey')) + .settings-err");
    assert.equal(await refusal.textContent(), "A hotkey needs Ctrl, Alt or Win with its key (only F1–F24 may stand alone).");
    assert.equal(await onScreen(page, "label:has(> span:text-is('Hotkey')) + .settings-err"), true);
    assert.equal(await field.textContent(), "Press keys…");
    await page.screenshot({ path: "/tmp/talvex-settings-refusal.png" });
    await page.keyboard.press("Escape");

    // Done refused for the endpoint, from the bottom of the page: the error
    // comes into view under the endpoint field, in the user's words, with
    // the install help and the backend's words.
    await page.evaluate(() => scrollTo(0, 1e6));
    await page.click("button:text-is('Done')");
    const beside = ".ai-connection .settings-err";
    await page.waitForSelector(beside);
    assert.equal(
      await page.textContent(beside),
      "Use an endpoint on this computer (localhost). Start your AI backend (Ollama :11434, LM Studio :1234, or 9router :20128), then test again. endpoint must be localhost: http://10.0.0.2:1234",
    );
    assert.equal(await onScreen(page, beside), true);
    assert.equal(await page.locator(".settings-err").count(), 1);
    await page.screenshot({ path: "/tmp/talvex-settings-endpoint.png" });

    // Saved: a confirmation beside Done, then the window hides.
    await page.click("button:text-is('Done')");
    await page.waitForSelector(".settings-footer [role=status]:text-is('Saved ✓')");
    assert.equal(await page.evaluate(() => (window as any).__hidden), 0);
    assert.equal(await page.locator(".settings-err").count(), 0);
    await page.screenshot({ path: "/tmp/talvex-settings-saved.png" });
    await page.waitForFunction(() => (window as any).__hidden === 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows the endpoint refusal under its field, linked, in the user's language", async () => {
    const { page, errors } = await settingsAtSize({
      config: { ...STORED, language: "de", theme: "system" },
      refuseSaves: 1,
      saveError: "endpoint must be localhost: http://10.0.0.2:1234",
    });
    const endpoint = page.locator(".ai-connection input.endpoint-input");
    // The status line is a live region before any test, so a new status is announced.
    assert.equal(await page.locator(".ai-test-row [role=status]").count(), 1);
    await page.click(`button:text-is('${translate("de", "set.test")}')`);
    await page.evaluate(() => (window as any).__answerHealth());
    await page.waitForFunction((t) => document.querySelector(".ai-test-row [role=status]")?.textContent === t, translate("de", "set.disconnected"));
    await page.click(`button:text-is('${translate("de", "set.done")}')`);
    const error = page.locator("#endpoint-error");
    await error.waitFor();
    assert.equal(await endpoint.getAttribute("aria-invalid"), "true");
    assert.equal(await endpoint.getAttribute("aria-describedby"), "endpoint-error");
    assert.ok(((await error.textContent()) ?? "").startsWith(translate("de", "set.endpointLocal")));
    assert.equal(await error.getAttribute("role"), "alert");
    // Just under the field, above the model and the test row.
    const field = (await endpoint.boundingBox())!;
    const line = (await error.boundingBox())!;
    const model = (await page.locator(".ai-connection label").nth(2).boundingBox())!;
    assert.ok(line.y >= field.y + field.height && line.y - (field.y + field.height) < 16, `${line.y} under ${field.y + field.height}`);
    assert.ok(line.y + line.height <= model.y, "above the model field");
    await page.evaluate(() => document.querySelector(".ai-connection")?.scrollIntoView());
    await page.screenshot({ path: "/tmp/talvex-settings-endpoint-de.png" });
    assert.deepEqual(await findingsInBothSchemes(page), []);
    // Editing the endpoint clears the status; the refusal stays until the next save.
    await endpoint.fill("http://localhost:1234");
    assert.equal(await page.textContent(".ai-test-row [role=status]"), "");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it.each(["en", "de", "th"])("shows whole common endpoints in the Endpoint field (%s)", async (language) => {
    const { page, errors } = await settingsAtSize({ config: { ...STORED, language } });
    const endpoint = page.locator(".ai-connection input.endpoint-input");
    const fits = async (url: string) => {
      await endpoint.fill(url);
      return endpoint.evaluate((el: HTMLInputElement) => el.scrollWidth <= el.clientWidth);
    };
    for (const url of ["http://127.0.0.1:11434/v1", "http://localhost:20128/v1", "http://localhost:1234/v1"]) {
      assert.equal(await fits(url), true, url);
    }
    // The measure sees a cut text.
    assert.equal(await fits(`http://localhost:1234/${"v1/".repeat(30)}`), false);
    await endpoint.fill("http://127.0.0.1:11434/v1");
    await page.screenshot({ path: `/tmp/talvex-settings-${language}.png` });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("declares both colour schemes, so native controls follow the theme", async () => {
    const { page, errors } = await settingsAtSize();
    const theme = page.locator("label:has(> span:text-is('Theme')) select");
    const scheme = () => page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
    for (const [choice, expected] of [["light", "light"], ["dark", "dark"], ["system", "light dark"]]) {
      await theme.selectOption(choice);
      assert.equal(await scheme(), expected, choice);
    }
    // The scheme the browser draws its own controls in: its canvas colour
    // follows the system's preference under the "system" theme.
    const canvas = () =>
      page.$eval("input[type=time]", (el: HTMLElement) => {
        el.style.backgroundColor = "Canvas";
        const colour = getComputedStyle(el).backgroundColor;
        el.style.backgroundColor = "";
        return colour;
      });
    await page.emulateMedia({ colorScheme: "dark" });
    assert.notEqual(await canvas(), "rgb(255, 255, 255)");
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await canvas(), "rgb(255, 255, 255)");
    await theme.selectOption("dark");
    assert.notEqual(await canvas(), "rgb(255, 255, 255)");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("refusals in the settings, in two languages", () => {
  it.each(["en", "de"])("say what happened in the user's words, the backend's after them, by keys (%s)", async (language) => {
    const { page, errors } = await settingsAtSize({ config: { ...STORED, language }, refuse: { rebind_hotkey: TAKEN } });
    const t = (key: string) => translate(language, key);
    // A taken hotkey, captured by keys: beside its field.
    await page.focus(".hotkey-btn >> nth=0");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+Alt+KeyK");
    const hotkeyRefusal = page.locator("label:has(.hotkey-btn) + .settings-err").first();
    await hotkeyRefusal.waitFor();
    assert.equal(await hotkeyRefusal.textContent(), `${t("set.hotkeyRefused")} ${TAKEN}`);
    assert.equal(await hotkeyRefusal.getAttribute("role"), "alert");
    await page.screenshot({ path: `/tmp/talvex-settings-hotkey-refused-${language}.png` });
    assert.deepEqual(await findingsInBothSchemes(page), []);

    // Done refused for the reminder time: beside the time field.
    await page.evaluate(() => Object.assign((window as any).__backend, { refuseSaves: 1, saveError: "invalid reminder time: 25:00" }));
    await page.focus(`button:text-is('${t("set.done")}')`);
    await page.keyboard.press("Enter");
    const timeRefusal = page.locator("label:has(input[type=time]) + .settings-err");
    await timeRefusal.waitFor();
    assert.equal(await timeRefusal.textContent(), `${t("set.saveFailed")} invalid reminder time: 25:00`);
    assert.equal(await onScreen(page, "label:has(input[type=time]) + .settings-err"), true);
    await page.screenshot({ path: `/tmp/talvex-settings-time-refused-${language}.png` });

    // Done refused by the disk: above Done.
    await page.evaluate(() => Object.assign((window as any).__backend, { refuseSaves: 1, saveError: "could not save settings: disk full" }));
    await page.focus(`button:text-is('${t("set.done")}')`);
    await page.keyboard.press("Enter");
    const footer = page.locator(".settings-footer .settings-err");
    await footer.waitFor();
    assert.equal(await footer.textContent(), `${t("set.saveFailed")} could not save settings: disk full`);
    assert.equal(await page.locator(".settings-err").count(), 1);
    assert.equal(await onScreen(page, ".settings-footer .settings-err"), true);
    await page.screenshot({ path: `/tmp/talvex-settings-save-refused-${language}.png` });
    assert.deepEqual(await findingsInBothSchemes(page), []);
    assert.deepEqual(await page.evaluate(() => (window as any).__saved), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
