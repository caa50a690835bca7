// Every language's texts in Chromium, in the page's own font and sizes, in
// boxes a little roomier than the views give them: what overflows here is
// cut off or pushed out of line in the views themselves.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, it } from "vitest";

import { buildTexts, expandTexts } from "../src/locales/build";
import { SOURCE_NAMES } from "../src/popup/sources";
import { TABS } from "../src/reminders";
import { DIST, launch } from "./harness.mjs";

const TABLES = expandTexts(buildTexts());
const KEYS = buildTexts().keys;
const text = (code: string, key: string) => TABLES[code][KEYS.indexOf(key)];
const APP_NAMES = TABS.filter((tab) => tab !== "all").map((app) => SOURCE_NAMES[app]);

// A single text: its font size and weight, the width it may take and the
// lines it may wrap to.
interface Box {
  keys: string[];
  size: number;
  weight?: number;
  width: number;
  lines: number;
  // A placeholder's stand-in, or its text in the language drawn.
  fill?: Record<string, string | ((code: string) => string)>;
}

// Rows of buttons or tabs that must share one line: their labels at `size`
// with `pad` on each side and `gap` between, within `width`.
interface Row {
  name: string;
  keys: string[];
  extra?: string[];
  size: number;
  pad: number;
  gap: number;
  width: number;
}

// The popup is 640 px wide, the settings window 620 and the reminders
// window 420; the onboarding's steps sit right of its 160 px rail.
const BOXES: Box[] = [
  // Popup buttons, tabs, labels and badges: one line each.
  {
    keys: [
      "app.settings", "scope.read", "scope.reading.busy", "scope.thread", "scope.channel", "scope.selected",
      "scope.focused_conversation", "scope.entire", "analysis.title", "health.good", "health.attention",
      "health.problem", "issues.reply", "issues.flow", "issues.participant", "stage.reading", "stage.evaluating",
      "stage.generating", "stage.thinking", "actions.title", "actions.draft", "actions.summarize", "actions.rewrite", "actions.send",
      "out.reply", "out.summary", "out.checking", "bottom.insert", "bottom.regenerate", "bottom.stop",
      "warn.continue", "warn.cancel", "draft.concise", "draft.detailed", "draft.clarifying", "note.openSettings",
      "note.openSettings.ax", "note.retry", "scope.msgs",
    ],
    size: 13,
    weight: 600,
    width: 260,
    lines: 1,
  },
  // Popup notices, hints and warnings across the panel.
  {
    keys: [
      "analysis.slow", "analysis.empty", "note.inserted", "note.copiedPaste", "note.copiedPasteWin",
      "note.readFirst", "note.noThread", "note.noPermission", "note.draftFirst", "health.fine", "ph.rewrite",
      "warn.notMentioned", "warn.notParticipant", "analysis.noMessages", "analysis.failed",
      "out.incomplete", "note.noAnswer", "note.spentOnThinking", "note.answerBroke",
      "note.readFailed", "note.insertFailed", "source.listFailed", "source.notSaved",
    ],
    size: 13,
    width: 560,
    lines: 2,
    fill: { "{app}": "WhatsApp" },
  },
  { keys: ["note.threadPartial"], size: 13, width: 560, lines: 3, fill: { "{read}": "120", "{total}": "480" } },
  // Every chat app the window has a tab for, joined as the picker joins them.
  { keys: ["source.notDetected"], size: 13, width: 560, lines: 2, fill: { "{apps}": (code) => APP_NAMES.join(text(code, "source.appJoin")) } },
  // Settings: captions left of their controls, options in a select.
  {
    keys: [
      "set.aiConnection", "set.backend", "set.endpoint", "set.model", "set.hotkey", "set.launchAtLogin",
      "set.language", "set.theme", "set.reminderEnabled", "set.reminderTime", "set.reminderHotkey",
      "whatsappName.label", "set.general", "set.reminder", "set.whatsapp", "set.title",
    ],
    size: 13,
    width: 300,
    lines: 1,
  },
  {
    keys: ["set.theme.system", "set.theme.light", "set.theme.dark", "lang.auto", "whatsappName.placeholder"],
    size: 13,
    width: 200,
    lines: 1,
  },
  {
    keys: [
      "set.test", "set.testing", "set.connected", "set.disconnected", "set.pressKeys", "set.openNotifSettings",
      "set.done", "set.saved", "set.back", "set.openReminders", "reset.button", "whatsappName.capture",
    ],
    size: 13,
    width: 290,
    lines: 1,
  },
  {
    keys: [
      "set.reminderHint", "set.reminderNotifOff", "set.installHelp", "whatsappName.err.notRunning",
      "whatsappName.err.denied", "whatsappName.err.noProfile", "whatsappName.err.writeFailed",
      "whatsappName.err.unknown",
    ],
    size: 12,
    width: 560,
    lines: 3,
  },
  { keys: ["whatsappName.hint"], size: 12, width: 560, lines: 6 },
  // Errors beside a settings field, across its card.
  {
    keys: [
      "set.hotkeyNeedsModifier", "set.hotkeyNeedsModifierWin", "set.endpointLocal", "set.hotkeyRefused",
      "set.saveFailed", "set.testFailed", "set.openRemindersFailed",
    ],
    size: 13,
    width: 540,
    lines: 2,
  },
  // A refused finish or a failed test, across the onboarding's step.
  { keys: ["set.hotkeyRefused", "onboard.finishFailed", "set.endpointLocal", "set.testFailed"], size: 13, width: 420, lines: 2 },
  // Onboarding, right of the rail.
  { keys: ["onboard.rail.welcome", "onboard.rail.install", "onboard.rail.connect", "onboard.rail.permission", "onboard.rail.reminder"], size: 12, weight: 600, width: 100, lines: 2 },
  {
    keys: [
      "welcome.tagline", "welcome.point.menubar", "welcome.point.hotkey", "welcome.point.local",
      "onboard.reminder.title", "onboard.install.title", "onboard.connect.title", "onboard.permission.title",
      "onboard.connect.untested.title", "onboard.reminder.enableToggle", "onboard.reminder.adjustHint",
      "onboard.install.step1", "onboard.install.step2", "guide.needHelp", "guide.openUrlFailed",
      "guide.lmstudio.1", "guide.lmstudio.2", "guide.lmstudio.3", "guide.ollama.1", "guide.9router.3",
      "onboard.install.step3",
    ],
    size: 14,
    width: 420,
    lines: 2,
    fill: { "{key}": "Ctrl+Alt+A" },
  },
  {
    keys: ["onboard.reminder.body", "onboard.install.intro", "onboard.connect.intro", "onboard.connect.untested.body", "onboard.permission.why", "guide.intro"],
    size: 13,
    width: 420,
    lines: 6,
  },
  {
    keys: [
      "onboard.next", "onboard.finish", "onboard.copy", "onboard.copied", "onboard.permission.openBtn",
      "onboard.permission.recheck", "onboard.permission.checking", "onboard.permission.granted",
      "onboard.permission.skip", "onboard.connect.untested.continue", "onboard.connect.untested.testNow",
      "guide.download", "onboard.reminder.preset4",
    ],
    size: 13,
    width: 200,
    lines: 1,
  },
  // The reminders window.
  {
    keys: ["reminder.retry", "reminder.openSettings"],
    size: 12,
    width: 160,
    lines: 1,
  },
  { keys: ["reminder.heading", "reminder.loading"], size: 15, weight: 600, width: 380, lines: 1 },
  {
    keys: ["reminder.empty", "reminder.error", "reminder.paused", "reminder.open.failed"],
    size: 13,
    width: 380,
    lines: 2,
  },
  // With the save's error, as the backend words it.
  {
    keys: ["reminder.saveFailed"],
    size: 13,
    width: 380,
    lines: 3,
    fill: { "{error}": "write action items: No space left on device" },
  },
  {
    keys: ["reminder.deferred", "reminder.detectedAt", "reminder.notCompleted"],
    size: 12,
    width: 160,
    lines: 1,
    fill: { "{n}": "3", "{time}": "16:45" },
  },
  // System notifications: title and body.
  {
    keys: ["notify.pending.one", "notify.pending.other", "notify.pending.body", "notify.removed.one", "notify.removed.other", "notify.view"],
    size: 14,
    width: 340,
    lines: 2,
    fill: { "{n}": "12" },
  },
];

const ROWS: Row[] = [
  { name: "popup actions", keys: ["actions.draft", "actions.summarize", "actions.rewrite"], size: 12.5, pad: 12, gap: 8, width: 600 },
  { name: "popup bottom bar", keys: ["bottom.insert", "bottom.regenerate", "bottom.stop"], extra: ["Ctrl+Enter"], size: 12.5, pad: 12, gap: 8, width: 600 },
  { name: "draft tabs", keys: ["draft.concise", "draft.detailed", "draft.clarifying"], size: 12.5, pad: 12, gap: 8, width: 600 },
  { name: "warning buttons", keys: ["warn.continue", "warn.cancel"], size: 12.5, pad: 12, gap: 8, width: 600 },
  { name: "reminder actions", keys: ["reminder.complete", "reminder.defer", "reminder.dismiss"], size: 12.5, pad: 10, gap: 6, width: 370 },
  { name: "onboarding actions", keys: ["set.back", "onboard.next"], size: 13, pad: 12, gap: 8, width: 420 },
  { name: "settings actions", keys: ["reset.button", "set.saved", "set.done"], size: 13, pad: 12, gap: 16, width: 560 },
];

const CODES = Object.keys(TABLES);

let browser: any;
let page: any;
beforeAll(async () => {
  const css = readdirSync(`${DIST}assets`).find((f) => f.endsWith(".css"));
  assert.ok(css, "build the page first");
  browser = await launch();
  page = await browser.context.newPage();
  await page.setContent(`<!doctype html><html><head><meta charset="utf-8"><style>${readFileSync(`${DIST}assets/${css}`, "utf8")}</style></head><body></body></html>`);
});
afterAll(async () => {
  await browser?.close();
});

// Width in one line and height when wrapped, for each text, in the page.
async function measure(items: { text: string; size: number; weight: number; width: number }[]) {
  return page.evaluate((list) => {
    const out = [];
    for (const item of list) {
      const line = document.createElement("span");
      line.style.cssText = `white-space:nowrap;font-size:${item.size}px;font-weight:${item.weight};position:absolute`;
      line.textContent = item.text;
      const block = document.createElement("div");
      block.style.cssText = `width:${item.width}px;font-size:${item.size}px;font-weight:${item.weight};line-height:1.4;overflow-wrap:anywhere`;
      block.textContent = item.text;
      document.body.append(line, block);
      out.push({ oneLine: line.getBoundingClientRect().width, lines: Math.round(block.getBoundingClientRect().height / (item.size * 1.4)) });
      line.remove();
      block.remove();
    }
    return out;
  }, items.map(({ text, size, weight, width }) => ({ text, size, weight, width })));
}

const filled = (code: string, value: string, fill: Box["fill"] = {}) =>
  Object.entries(fill).reduce((t, [p, v]) => t.replace(p, typeof v === "string" ? v : v(code)), value);

describe("each language's texts in the page's font", () => {
  it("has a box for every key laid out on a page", () => {
    // Commands in a mono box, the presets, the joiner, a tooltip and labels
    // for screen readers; the reminders tab, measured in its real row in
    // every language (language_views.browser.test.ts).
    const unlaid = /^(guide\.ollama\.[23]|guide\.9router\.[12]|onboard\.reminder\.preset[456]|source\.appJoin|app\.close(\.aria)?|reminder\.open\.label|onboard\.rail\.label|reminder\.filter\.all)$/;
    const boxed = new Set([...BOXES.flatMap((b) => b.keys), ...ROWS.flatMap((r) => r.keys)]);
    assert.deepEqual(KEYS.filter((k) => !boxed.has(k) && !unlaid.test(k)), []);
  });

  for (const code of CODES) {
    it(`${code}: every text fits its box and every row its line`, async () => {
      const items = BOXES.flatMap((box) =>
        box.keys.map((key) => ({ key, box, text: filled(code, text(code, key), box.fill), size: box.size, weight: box.weight ?? 400, width: box.width })),
      );
      const sizes = await measure(items);
      const over: string[] = [];
      const tight: [number, string][] = [];
      items.forEach((item, i) => {
        const { oneLine, lines } = sizes[i];
        // Wrapped texts: roughly how much of the box's lines they fill.
        const use = oneLine / (item.width * item.box.lines);
        tight.push([use, `${item.key} ${item.box.lines === 1 ? `${Math.round(oneLine)}/${item.width} px` : `${lines}/${item.box.lines} lines`}`]);
        if ((item.box.lines === 1 && oneLine > item.width) || lines > item.box.lines) over.push(tight.at(-1)![1]);
      });
      for (const row of ROWS) {
        const labels = [...row.keys.map((k) => text(code, k)), ...(row.extra ?? [])];
        const widths = await measure(labels.map((t) => ({ text: t, size: row.size, weight: 400, width: 10_000 })));
        const total = widths.reduce((s, w) => s + w.oneLine + 2 * row.pad + 2, 0) + row.gap * (labels.length - 1);
        tight.push([total / row.width, `row ${row.name} ${Math.round(total)}/${row.width} px`]);
        if (total > row.width) over.push(tight.at(-1)![1]);
      }
      const english = await measure(items.map((item) => ({ ...item, text: filled("en", text("en", item.key), item.box.fill) })));
      const wider = items
        .map((item, i) => [sizes[i].oneLine / english[i].oneLine, item.key] as [number, string])
        .filter(([r]) => r >= 1.6)
        .sort((a, b) => b[0] - a[0]);
      tight.sort((a, b) => b[0] - a[0]);
      if (wider.length) console.log(`${code} widest against English: ${wider.slice(0, 6).map(([r, k]) => `${k} ×${r.toFixed(1)}`).join("; ")}`);
      console.log(`${code} tightest: ${tight.slice(0, 5).map(([u, t]) => `${t} (${Math.round(100 * u)} %)`).join("; ")}`);
      assert.deepEqual(over, [], `${code} overflows`);
    });
  }
});

describe("the built script", () => {
  it("writes its texts in UTF-8, never as escapes", () => {
    const scripts = readdirSync(`${DIST}assets`).filter((f) => f.endsWith(".js"));
    assert.equal(scripts.length, 1);
    const script = readFileSync(`${DIST}assets/${scripts[0]}`, "utf8");
    assert.doesNotMatch(script, /\\u(?!00[0-7])[0-9a-f]{4}|\\u\{[0-9a-f]+\}/i);
  });
});
