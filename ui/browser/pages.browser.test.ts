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

// Every view runs under the program's page policy with nothing refused
// (the styles Preact sets go through the style object, which the policy
// leaves alone; the other files' tests fail on a refusal too, as an error
// on the console); markup or a frame slipped into a page gets nothing run.
describe("the page policy", () => {
  const watchViolations = () => {
    const seen: string[] = [];
    (window as any).__violations = seen;
    document.addEventListener("securitypolicyviolation", (e) => seen.push(e.effectiveDirective));
  };
  const violations = (page: any) => page.evaluate(() => (window as any).__violations);

  const views = [
    ["main", ok(CONFIG), "OnboardingView"],
    ["main", ok({ ...CONFIG, onboarded: true }), "PopupView"],
    ["settings", ok(CONFIG), "SettingsView"],
    ["reminder", ok(CONFIG), "RemindersView"],
    ["logs", ok(CONFIG), "LogsView"],
  ] as const;
  for (const [label, config, view] of views) {
    it(`${view} runs with nothing refused`, async () => {
      const p = await openPage(env.browser.context, env.server.url, label, {
        ...backend(config),
        list_reminders: ok([]),
        get_logs_since: ok([]),
      });
      await p.page.addInitScript(watchViolations);
      await p.open();
      await p.page.waitForSelector(`[data-view=${view}]`);
      assert.deepEqual(await violations(p.page), []);
      assert.deepEqual(p.errors, []);
      await p.page.close();
    });
  }

  it("runs no script, frame or connection slipped into the page", async () => {
    const { page } = await shown("main", backend(ok(CONFIG)));
    await page.addInitScript(watchViolations);
    await page.reload();
    await page.waitForSelector("[data-view=OnboardingView]");
    const outcome = await page.evaluate(async () => {
      const w = window as any;
      const script = document.createElement("script");
      script.textContent = "window.__ran = 'inline'";
      document.body.append(script);
      const handler = document.createElement("img");
      handler.setAttribute("onerror", "window.__ran = 'handler'");
      handler.src = "/no-such-image.png";
      document.body.append(handler);
      const frame = document.createElement("iframe");
      frame.src = "http://localhost:9/";
      document.body.append(frame);
      let fetched = "answered";
      try {
        await fetch("http://localhost:9/v1/models");
      } catch {
        fetched = "refused";
      }
      await new Promise((r) => setTimeout(r, 300));
      return [w.__ran ?? "nothing ran", fetched];
    });
    assert.deepEqual(outcome, ["nothing ran", "refused"]);
    const refused = await violations(page);
    for (const directive of ["script-src-elem", "script-src-attr", "frame-src", "connect-src"]) {
      assert.ok(refused.includes(directive), `${directive} in ${refused}`);
    }
    await page.close();
  });
});
