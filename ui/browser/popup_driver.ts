// Drives the built popup in Chromium against a scripted backend: the
// channels and configuration it starts with, conversations to read, and
// helpers that answer held calls, stream model pieces and tell what is in
// view and focused.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";

import descriptorTable from "../../tests/fixtures/channel_descriptors.json?raw";
import { seriousFindings as findingsNow } from "./axe.mjs";
import { installPopupShell } from "./popup_shell.mjs";

export const SHOTS = process.env.TALVEX_SHOTS ?? "/tmp/talvex-popup";
mkdirSync(SHOTS, { recursive: true });

// As the backend answers them (its tests hold it to the same file).
export const CHANNELS = JSON.parse(descriptorTable).descriptors;
export const CONFIG = {
  backend: "lmStudio", endpoint: "http://localhost:1234", model: "gemma3:4b",
  hotkey: { mods: ["ctrl", "alt"], code: "KeyA" }, launchAtLogin: true, language: "auto",
  theme: "dark", onboarded: true, version: 2, lastSource: null, whatsappSelfName: null,
  reminder: { enabled: false, time: "17:30" }, reminderHotkey: { mods: ["alt"], code: "KeyR" },
  simulatorMode: false,
};

export const message = (author: string, text: string) => ({ author, time: "today 09:00", text, is_self: false, reactions: [] });
export const MESSAGES = [
  message("Mai", "Can we ship the onboarding on Friday? @tuan"),
  message("Tuan", "QA still has two open bugs."),
  message("Linh", "I can take one of them."),
];
export const conversation = (change = {}) => ({
  trusted: true, pid: 7, conversation: "design-review", kind: "group", scope: "thread",
  messages: MESSAGES, note: "", coverage: { found: true, read: 3, total: null }, currentUser: "Linh", ...change,
});

export const ok = (value: unknown) => ({ ok: true, value });

// The built popup in a new page of the file's browser, onboarded, on
// Windows, with the scripted backend answering `answers` at once and
// holding the calls of `held` for the test to answer.
export async function openPopup(
  env: any,
  answers: Record<string, unknown>,
  held: string[],
  config: Record<string, unknown> = {},
) {
  const page = await env.browser.context.newPage();
  const errors: string[] = [];
  page.on("console", (m: any) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e: any) => errors.push(String(e)));
  await page.addInitScript(installPopupShell, {
    label: "main",
    answers: {
      is_windows: ok(true),
      load_config: ok({ ...CONFIG, ...config }),
      list_channels: ok(CHANNELS),
      set_last_source: ok(null),
      ...answers,
    },
    held,
  });
  await page.emulateMedia({ colorScheme: "dark", reducedMotion: "reduce" });
  await page.goto(env.server.url);
  await page.waitForSelector("[data-view=PopupView]");
  return { page, errors };
}

export const shell = (page: any, fn: string, ...args: unknown[]) =>
  page.evaluate(([f, a]: [string, unknown[]]) => (window as any).__shell[f](...a), [fn, args]);
export const pendingArgs = (page: any, command: string) => shell(page, "pendingArgs", command);
export const waitPending = (page: any, command: string, n = 1) =>
  page.waitForFunction(
    ([c, k]: [string, number]) => (window as any).__shell.pending.filter((p: any) => p.command === c).length >= k,
    [command, n],
  );

// The oldest held call of `command` fails with `error`.
export const refuse = (page: any, command: string, error: string) =>
  page.evaluate(
    ([c, e]: [string, string]) => {
      const s = (window as any).__shell;
      s.pending.splice(s.pending.findIndex((p: any) => p.command === c), 1)[0].reject(JSON.stringify(e));
    },
    [command, error],
  );

// Streams `pieces` on the pending ai_action call that asks for `action`,
// then lets it end.
export async function runOf(page: any, action: string, pieces: string[], end = true, from = 0) {
  await page.waitForFunction(
    (a: string) => (window as any).__shell.pending.some((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === a),
    action,
  );
  const args = (await pendingArgs(page, "ai_action")).find((a: any) => a.action === action);
  await page.evaluate(
    ([id, ps, k]: [number, string[], number]) => ps.forEach((p, i) => (window as any).__shell.send(id, k + i, p)),
    [args.onChunk.__channel__, pieces, from],
  );
  if (end) {
    await page.evaluate((a: string) => {
      const s = (window as any).__shell;
      const i = s.pending.findIndex((p: any) => p.command === "ai_action" && JSON.parse(p.args).action === a);
      s.pending.splice(i, 1)[0].resolve(JSON.stringify(""));
    }, action);
  }
  return args;
}

export const text = (page: any, sel: string) => page.textContent(sel).then((t: string | null) => t?.trim());
export const shot = (page: any, name: string) => page.screenshot({ path: `${SHOTS}/${name}.png` });

// A realistic read: five people and a long analysis with four issues, so
// that what comes after the analysis starts below the visible area.
export const TEAM = ["Mai", "Tuan", "Linh", "Bao", "Khanh"];
export const LONG_READ = conversation({
  messages: TEAM.map((name, i) => message(name, `${["Can we ship on Friday? @tuan", "QA has two open bugs.", "I can take one.", "The release notes are not written yet.", "Design signed off."][i]}`)),
  coverage: { found: true, read: 5, total: null },
  currentUser: "Linh",
});
export const LONG_ANALYSIS = [
  "Status: waiting on QA, two bugs open, the release notes are still missing and nobody owns them yet",
  "Core question: can the team ship the onboarding on Friday with two bugs open and no release notes?",
  "Key context: design signed off on Tuesday; QA found two bugs yesterday; Linh offered to take one; the release notes have no owner",
  ...TEAM.map((name) => `PARTICIPANT:${name === "Linh" ? "engaged" : "open"}|${name}|${name} spoke about the release and is waiting for an answer from the team`),
  "ISSUE:reply|Mai's question about Friday has had no clear yes or no",
  "ISSUE:flow|the second bug has no owner",
  "ISSUE:flow|the release notes have no owner",
  "ISSUE:participant|Bao has not confirmed the notes",
  "HEALTH:attention|Blocked on QA and on the notes",
].join("\n");

// Whether the element lies whole inside the popup's scrolling area, or (for
// the bars) inside the window.
export const inView = (page: any, selector: string) =>
  page.evaluate((sel: string) => {
    const el = document.querySelector(sel);
    if (!el) return `no ${sel}`;
    const box = el.getBoundingClientRect();
    const scroll = document.querySelector(".popup .scroll")!;
    const area = scroll.contains(el) ? scroll.getBoundingClientRect() : { top: 0, bottom: innerHeight };
    return box.top >= area.top - 0.5 && box.bottom <= area.bottom + 0.5 ? true : `${sel} at ${Math.round(box.top)}–${Math.round(box.bottom)} in ${Math.round(area.top)}–${Math.round(area.bottom)}`;
  }, selector);
// In the page: the focused element as "tag.classes:text"; given `want`,
// whether that is it. (One function for both: a condition given as a
// text would be evaluated in the page, which the page's policy refuses.)
const focusIs = (want?: string) => {
  const el = document.activeElement;
  const now = !el || el === document.body ? "body" : `${el.tagName.toLowerCase()}.${[...el.classList].join(".")}:${(el.textContent ?? "").trim().slice(0, 20)}`;
  return want === undefined ? now : now === want;
};
export const focused = (page: any): Promise<string> => page.evaluate(focusIs);

// The popup moves some focus after the redraw that calls for it (at the
// next frame, or 35 ms later when no frame comes), so what it moves the
// focus to is drawn before the focus is there: waits until the focus is
// on `expected` (as `focused` tells it). Polled by the clock, as the
// move itself does not wait for a frame that does not come.
const FOCUS_LIMIT_MS = 5000;
export async function focusReaches(page: any, expected: string, when = "") {
  const reached = await page
    .waitForFunction(focusIs, expected, { timeout: FOCUS_LIMIT_MS, polling: 20 })
    .then(
      () => true,
      (error: any) => {
        if (error?.name !== "TimeoutError") throw error;
        return false;
      },
    );
  if (!reached) assert.fail(`${when}the focus did not reach ${expected} within ${FOCUS_LIMIT_MS} ms: it is on ${await focused(page)}`);
}

// Watches for `selector` to be drawn and notes whether the focus was on it
// in that same task (`focusWasOnItWhenDrawn`): a focus moved only after the
// paint leaves a moment in which a key goes to the control it left.
export const noteFocusWhenDrawn = (page: any, selector: string) =>
  page.evaluate((sel: string) => {
    const w = window as any;
    w.__focusOnItWhenDrawn = "not drawn";
    const observer = new MutationObserver(() => {
      const el = document.querySelector(sel);
      if (!el) return;
      observer.disconnect();
      w.__focusOnItWhenDrawn = document.activeElement === el;
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  }, selector);
export const focusWasOnItWhenDrawn = (page: any) => page.evaluate(() => (window as any).__focusOnItWhenDrawn);

// Shift+Tab as WebKitGTK hands it to the page on keydown: the key left
// unnamed, with the Tab key's code. Gives whether the page suppressed the
// key's default action (a synthetic event has none of its own).
export const webKitGtkShiftTab = (page: any) =>
  page.evaluate(
    () =>
      !(document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true }),
      ),
  );

// What axe-core finds of serious or critical impact in the page as it
// stands, in the dark and in the light theme ("theme: rule: targets"). The
// popup's theme is its configuration's, so it is switched on the page itself.
export async function seriousFindings(page: any): Promise<string[]> {
  const found: string[] = [];
  const before = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  const setTheme = (theme: string | null) =>
    page.evaluate((t: string | null) => {
      const root = document.documentElement;
      if (t === null) root.removeAttribute("data-theme");
      else root.setAttribute("data-theme", t);
    }, theme);
  try {
    for (const theme of ["dark", "light"]) {
      await setTheme(theme);
      for (const line of await findingsNow(page)) found.push(`${theme}: ${line}`);
    }
  } finally {
    await setTheme(before);
  }
  return found;
}
