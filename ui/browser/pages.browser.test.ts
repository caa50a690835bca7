// The built page in Chromium: each window's view, the theme against the
// system setting, a secure context, and a clean console.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "vitest";

import { DIST, FIRST_RUN_CONFIG, err, ok, openPage, servedPage } from "./harness.mjs";

const CONFIG = FIRST_RUN_CONFIG;

const backend = (config, windows = ok(true)) => ({ load_config: config, is_windows: windows, save_config: ok(null) });

const env = servedPage();

async function shown(label, answers, scheme = "dark") {
  const p = await openPage(env.browser.context, env.server.url, label, answers);
  await p.page.emulateMedia({ colorScheme: scheme });
  await p.open();
  await p.page.waitForSelector("[data-view]:not([data-view=MainView])");
  return p;
}

const viewOf = (page) => page.getAttribute("[data-view]", "data-view");
const token = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

describe("the page in each window", () => {
  // The last column is the view's first heading.
  const cases = [
    ["main", ok(CONFIG), "OnboardingView", "Talvex"],
    ["main", ok({ ...CONFIG, onboarded: true }), "PopupView", "Talvex"],
    ["main", err("config.json: access denied"), "OnboardingView", "Talvex"],
    ["settings", ok(CONFIG), "SettingsView", "Settings"],
    ["reminder", ok(CONFIG), "RemindersView", /^📋 Action Items — \d\d\/\d\d$/],
    ["some-other-window", ok({ ...CONFIG, onboarded: true }), "PopupView", "Talvex"],
  ];
  for (const [label, config, view, heading] of cases) {
    it(`${label} shows ${view}`, async () => {
      const { page, errors } = await shown(label, backend(config));
      assert.equal(await viewOf(page), view);
      // The popup's first heading is its brand line.
      const selector = view === "PopupView" ? ".brand" : "h1";
      const text = (await page.textContent(selector))?.trim() ?? "";
      if (heading instanceof RegExp) assert.match(text, heading);
      else assert.equal(text, heading);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it("looks as it should", async () => {
    const { page, errors } = await shown("main", backend(ok({ ...CONFIG, onboarded: true })));
    await page.screenshot({ path: "/tmp/talvex-ui-popup.png" });
    await page.close();
    const settings = await shown("settings", backend(ok(CONFIG)), "light");
    await settings.page.screenshot({ path: "/tmp/talvex-ui-settings-light.png" });
    await settings.page.close();
    assert.deepEqual([...errors, ...settings.errors], []);
  });
});

describe("the theme", () => {
  const cases = [
    // theme, system preference, attribute, canvas
    ["system", "light", null, "#e9ecf2"],
    ["system", "dark", null, "#161618"],
    ["dark", "light", "dark", "#161618"],
    ["light", "dark", "light", "#e9ecf2"],
  ];
  for (const [theme, scheme, attribute, canvas] of cases) {
    it(`${theme} under a ${scheme} system`, async () => {
      const { page, errors } = await shown("main", backend(ok({ ...CONFIG, theme, onboarded: true })), scheme);
      await page.waitForFunction((a) => document.documentElement.getAttribute("data-theme") === a, attribute);
      assert.equal(await token(page, "--canvas"), canvas);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it("follows the system setting while it changes", async () => {
    const { page } = await shown("main", backend(ok({ ...CONFIG, onboarded: true })), "dark");
    assert.equal(await token(page, "--text"), "#f5f5f7");
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await token(page, "--text"), "#1a1c22");
    await page.close();
  });
});

describe("the origin", () => {
  it("runs in a secure context with the standard clipboard", async () => {
    const { page, errors } = await shown("main", backend(ok(CONFIG)));
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    assert.equal(await page.evaluate(() => typeof navigator.clipboard?.writeText), "function");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("names its files by path on its own origin, never by scheme or host", () => {
    const html = readFileSync(`${DIST}index.html`, "utf8");
    assert.doesNotMatch(html, /:\/\//);
    const refs = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
    assert.equal(refs.filter((r) => /^\/assets\/index-[\w-]+\.js$/.test(r)).length, 1);
    assert.equal(refs.filter((r) => /^\/assets\/[\w-]+\.css$/.test(r)).length, 1);
    for (const ref of refs) assert.match(ref, /^\/[\w./-]+$/);
    assert.match(html, /<div id="root"><\/div>/);
  });
});
