// Every text colour of the theme against the backgrounds it is drawn on,
// in both themes and in every state a control can be in (hover, focus,
// pressed, selected), computed from the style sheets themselves: normal
// text needs a contrast of at least 4.5:1.
import { describe, expect, it } from "vitest";

import styleSheet from "./style.css?raw";

const VIEW_SHEETS = import.meta.glob<string>("./views/*.css", { query: "?raw", import: "default", eager: true });
const SHEETS: Record<string, string> = { "style.css": styleSheet, ...VIEW_SHEETS };

type Tokens = Record<string, string>;
type Rgba = [number, number, number, number];

// The custom properties of the first rule whose selector is exactly `selector`.
function tokensOf(css: string, selector: string): Tokens {
  const at = css.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no rule ${selector}`);
  const body = css.slice(css.indexOf("{", at) + 1, css.indexOf("}", at));
  const tokens: Tokens = {};
  for (const m of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) tokens[m[1]] = m[2].trim();
  return tokens;
}

function parse(colour: string): Rgba {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour);
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 1];
  }
  const rgba = /^rgba?\(([^)]+)\)$/.exec(colour);
  if (rgba) {
    const [r, g, b, a = 1] = rgba[1].split(",").map(Number);
    return [r, g, b, a];
  }
  throw new Error(`not a colour: ${colour}`);
}

// A colour value of a declaration: a token, a token mixed with transparent,
// or a literal; null for none.
function colourOf(value: string, t: Tokens): Rgba | null {
  const v = value.trim();
  if (v === "none" || v === "transparent" || v === "inherit") return null;
  const token = /^var\((--[\w-]+)\)$/.exec(v);
  if (token) return parse(t[token[1]]);
  const mix = /^color-mix\(in srgb, var\((--[\w-]+)\) ([\d.]+)%, (transparent|var\((--[\w-]+)\))\)$/.exec(v);
  if (mix) {
    const c = parse(t[mix[1]]);
    const share = Number(mix[2]) / 100;
    return mix[4] ? over(c, parse(t[mix[4]]), share) : [c[0], c[1], c[2], c[3] * share];
  }
  return parse(v);
}

interface Rule {
  selector: string;
  decls: Record<string, string>;
}

// The plain rules of a sheet, one per selector of a list; rules inside
// @media blocks count, key frames do not.
function rulesOf(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules: Rule[] = [];
  let at = 0;
  const blockEnd = (open: number) => {
    let depth = 0;
    for (let i = open; i < text.length; i++) {
      if (text[i] === "{") depth++;
      else if (text[i] === "}" && --depth === 0) return i;
    }
    throw new Error("unbalanced braces");
  };
  while (at < text.length) {
    const open = text.indexOf("{", at);
    if (open < 0) break;
    const head = text.slice(at, open).trim();
    const end = blockEnd(open);
    const body = text.slice(open + 1, end);
    if (head.startsWith("@media")) rules.push(...rulesOf(body));
    else if (!head.startsWith("@")) {
      const decls: Record<string, string> = {};
      for (const d of body.split(";")) {
        const colon = d.indexOf(":");
        if (colon > 0) decls[d.slice(0, colon).trim()] = d.slice(colon + 1).trim();
      }
      for (const selector of head.split(",")) rules.push({ selector: selector.trim().replace(/\s+/g, " "), decls });
    }
    at = end + 1;
  }
  return rules;
}

// `top` at `alpha` (times its own alpha) over an opaque `under`.
function over(top: Rgba, under: Rgba, alpha = 1): Rgba {
  const a = top[3] * alpha;
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const DARK = tokensOf(styleSheet, ":root");
const LIGHT = { ...DARK, ...tokensOf(styleSheet, ':root[data-theme="light"]') };
const THEMES: [string, Tokens][] = [
  ["dark", DARK],
  ["light", LIGHT],
];

// A background: a token, or a tint of one token over another.
type Ground = string | { tint: string; alpha: number; over: string };

const ground = (t: Tokens, g: Ground): Rgba =>
  typeof g === "string" ? parse(t[g]) : over(parse(t[g.tint]), parse(t[g.over]), g.alpha);

const NEUTRAL = ["--canvas", "--surface", "--inset", "--inset-2"];
// The popup's glow at its strongest, at the top of the panel.
const GLOW: Ground = { tint: "--glow", alpha: 1, over: "--surface" };

// Where each text colour is drawn.
const PAIRS: [text: string, on: Ground[], where: string][] = [
  ["--text", NEUTRAL, "body text"],
  ["--text-2", [...NEUTRAL, GLOW], "secondary text, hints, info notes, tabs, labels"],
  ["--text-3", ["--canvas", "--surface", GLOW], "section titles, analysis labels, key hints, log time stamps, Reset"],
  ["--accent-text", ["--surface"], "\"Need help installing a model?\", summary captions"],
  ["--good", ["--canvas", "--surface", "--inset"], "connected, verdicts, health badges, Done, INFO"],
  ["--warn", ["--canvas", "--surface", "--inset"], "verdicts, health badges, WARN"],
  ["--bad", ["--canvas", "--surface", "--inset"], "errors beside fields, error notes, ERROR"],
  ["--warn", [{ tint: "--warn", alpha: 0.15, over: "--inset" }], "a reminder's deferred badge"],
  ["--warn", [{ tint: "--warn", alpha: 0.1, over: "--surface" }, { tint: "--warn", alpha: 0.1, over: "--canvas" }], "warning boxes, the incomplete mark"],
  ["--accent-ink", ["--accent"], "buttons, the current step, the selected tab's count"],
  ["--good-ink", ["--good"], "a finished step's tick"],
];

// A control in a state: pointed at, focused, pressed, checked, or marked
// selected, current, done or on.
const STATE = /:(hover|focus|focus-visible|focus-within|active|checked)\b|\.(sel|active|current|done|on)\b/;

// What each state rule draws on and with. `text` is the text colour where
// the rule sets none (the colours it leaves as they were; none when no text
// is drawn on it); `under` is what the rule's background lies over, or the
// background itself where the rule sets none.
const STATES: Record<string, { text: string[]; under: Ground[]; where: string }> = {
  ".chip-btn:hover": { text: [], under: NEUTRAL, where: "small buttons" },
  '.popup .section.scope .chip-btn[aria-disabled="true"]:focus-visible': { text: [], under: NEUTRAL, where: "Read, focused while it reads" },
  ".chip-btn.primary:hover": { text: ["--accent-ink"], under: [], where: "Done, Finish, Next →, Go back & test" },
  ".chip-btn.sel": { text: ["--text-2", "--text"], under: ["--surface", "--canvas"], where: "the chosen reminder preset, a waiting hotkey field (and pointed at)" },
  ".settings-reset-btn:hover": { text: [], under: ["--canvas"], where: "Reset to defaults" },
  ".onboard-rail-step:enabled:hover": { text: ["--text-2", "--text"], under: ["--inset"], where: "a step of the rail, open, done or current" },
  ".onboard-rail-step.current": { text: [], under: ["--inset"], where: "the current step" },
  ".onboard-rail-step.current .onboard-rail-dot": { text: [], under: [], where: "the current step's number" },
  ".onboard-rail-step.done": { text: [], under: ["--inset"], where: "a done step" },
  ".onboard-rail-step.done .onboard-rail-dot": { text: [], under: [], where: "a done step's tick" },
  ".reminder button.reminder-tab.active": { text: [], under: ["--surface"], where: "the selected tab" },
  ".reminder-tab.active .reminder-tab-badge": { text: [], under: [], where: "the selected tab's count" },
  ".reminder-row:hover": {
    text: ["--text", "--text-2"],
    under: [],
    where: "a row pointed at: its description and details",
  },
  ".reminder-open:hover": {
    text: ["--text", "--text-2"],
    under: ["--inset", "--inset-2"],
    where: "a row's text pointed at, in a row pointed at or not",
  },
  ".reminder .r-done:hover": { text: ["--good"], under: ["--inset-2"], where: "Done in a row pointed at" },
  ".reminder .r-defer:hover": { text: ["--text"], under: [], where: "Remind tomorrow" },
  ".reminder .r-dismiss:hover": { text: [], under: [], where: "Dismiss in a row pointed at" },
  ".switch input:checked + .switch-slider": { text: [], under: [], where: "a switch that is on (no text)" },
  ".close-btn:hover": { text: [], under: [], where: "the popup's close button" },
  ".acmain:hover": { text: ["--accent-ink"], under: [], where: "Draft a reply" },
  ".tone-seg button.on": { text: [], under: ["--inset"], where: "the chosen draft" },
};

const ALL_RULES = Object.entries(SHEETS).flatMap(([sheet, css]) => rulesOf(css).map((r) => ({ sheet, ...r })));
const paints = (r: Rule) => "color" in r.decls || "background" in r.decls || "background-color" in r.decls;
const ruleOf = (selector: string) => {
  const rule = ALL_RULES.find((r) => r.selector === selector);
  if (!rule) throw new Error(`no rule ${selector}`);
  return rule;
};
const backgroundOf = (r: Rule) => r.decls.background ?? r.decls["background-color"] ?? "none";

// A reminder row pointed at, with each state of what it holds: the rules
// that paint a part, from the row inwards (each background over the one
// before, the row's own hover first), and the text colours where none of
// them sets one.
const HOVERED_ROW = ".reminder-row:hover";
const IN_HOVERED_ROW: [layers: string[], text: string[], where: string][] = [
  [[".reminder-open"], ["--text"], "the description"],
  [[".reminder-open:hover"], ["--text"], "the description, pointed at"],
  [[".reminder-open", ".reminder-meta"], [], "the details"],
  [[".reminder-open:hover", ".reminder-meta"], [], "the details, pointed at"],
  [[".reminder-open", ".reminder-meta", ".reminder-badge"], [], "the deferred badge"],
  [[".reminder-open:hover", ".reminder-meta", ".reminder-badge"], [], "the deferred badge, the text pointed at"],
  [[".reminder-actions button", ".reminder .r-done"], [], "Done"],
  [[".reminder .r-done:hover"], ["--good"], "Done pointed at"],
  [[".reminder-actions button"], ["--text"], "Remind tomorrow and Dismiss"],
  [[".reminder .r-defer:hover"], ["--text"], "Remind tomorrow pointed at"],
  [[".reminder .r-dismiss:hover"], [], "Dismiss pointed at"],
];
// The classes of what a row holds.
const ROW_PARTS = /\.(reminder-(open|desc|meta|dot|deadline|badge|actions)|r-(done|defer|dismiss))\b/;

describe("text contrast", () => {
  it("knows every state rule of the style sheets that paints text or a background", () => {
    const found = ALL_RULES.filter((r) => STATE.test(r.selector) && paints(r)).map((r) => r.selector);
    expect([...new Set(found)].sort()).toEqual(Object.keys(STATES).sort());
  });

  it.each(THEMES)("%s: every state reaches 4.5:1 for each text on it", (_theme, tokens) => {
    const below: string[] = [];
    for (const [selector, { text, under, where }] of Object.entries(STATES)) {
      const rule = ALL_RULES.find((r) => r.selector === selector)!;
      const ownText = rule.decls.color ? colourOf(rule.decls.color, tokens) : null;
      const texts = ownText ? [ownText, ...text.map((t) => parse(tokens[t]))] : text.map((t) => parse(tokens[t]));
      const paint = colourOf(rule.decls.background ?? rule.decls["background-color"] ?? "none", tokens);
      // An opaque background stands alone; a translucent one over each ground.
      const grounds =
        paint === null ? under.map((g) => ground(tokens, g)) : paint[3] === 1 ? [paint] : under.map((g) => over(paint, ground(tokens, g)));
      for (const back of grounds) {
        for (const fore of texts) {
          const ratio = contrast(over(fore, back), back);
          if (ratio < 4.5) below.push(`${selector} (${where}): ${ratio.toFixed(2)}:1`);
        }
      }
    }
    expect(below).toEqual([]);
  });

  it.each(THEMES)("%s: every text colour on each of its backgrounds reaches 4.5:1", (_theme, tokens) => {
    const below: string[] = [];
    for (const [text, grounds, where] of PAIRS) {
      for (const g of grounds) {
        const back = ground(tokens, g);
        const ratio = contrast(over(parse(tokens[text]), back), back);
        const name = typeof g === "string" ? g : `${g.tint} ${g.alpha * 100} % over ${g.over}`;
        if (ratio < 4.5) below.push(`${text} on ${name} (${where}): ${ratio.toFixed(2)}:1`);
      }
    }
    expect(below).toEqual([]);
  });

  it("knows every rule that paints what a reminder row holds", () => {
    const painting = ALL_RULES.filter((r) => ROW_PARTS.test(r.selector) && paints(r)).map((r) => r.selector);
    expect([...new Set(painting)].sort()).toEqual([...new Set(IN_HOVERED_ROW.flatMap(([layers]) => layers))].sort());
  });

  it.each(THEMES)("%s: a reminder row pointed at keeps 4.5:1 for each text it holds, in each of their states", (_theme, tokens) => {
    const below: string[] = [];
    const row = colourOf(backgroundOf(ruleOf(HOVERED_ROW)), tokens)!;
    for (const [layers, text, where] of IN_HOVERED_ROW) {
      let back = row;
      let fore = text.map((name) => parse(tokens[name]));
      for (const rule of layers.map(ruleOf)) {
        const paint = colourOf(backgroundOf(rule), tokens);
        if (paint !== null) back = over(paint, back);
        if (rule.decls.color) fore = [colourOf(rule.decls.color, tokens)!];
      }
      expect(fore.length, where).toBeGreaterThan(0);
      for (const f of fore) {
        const ratio = contrast(over(f, back), back);
        if (ratio < 4.5) below.push(`${[...layers].reverse().join(" in ")} (${where}): ${ratio.toFixed(2)}:1`);
      }
    }
    expect(below).toEqual([]);
  });

  it("gives the system's light preference the light theme's own tokens", () => {
    const media = styleSheet.slice(styleSheet.indexOf("@media (prefers-color-scheme: light)"));
    expect(tokensOf(media, ":root:not([data-theme])")).toEqual(tokensOf(styleSheet, ':root[data-theme="light"]'));
  });

  it("reads rules inside media blocks, one per selector, and no key frames", () => {
    const css = "@keyframes k { from { color: red; } } @media (x) { .a:hover, .b.sel { color: var(--text); } } /* c */ .d { background: none; }";
    expect(rulesOf(css)).toEqual([
      { selector: ".a:hover", decls: { color: "var(--text)" } },
      { selector: ".b.sel", decls: { color: "var(--text)" } },
      { selector: ".d", decls: { background: "none" } },
    ]);
    expect(colourOf("color-mix(in srgb, var(--a) 25%, var(--b))", { "--a": "#ffffff", "--b": "#000000" })).toEqual([63.75, 63.75, 63.75, 1]);
    expect(colourOf("color-mix(in srgb, var(--a) 25%, transparent)", { "--a": "#ffffff" })).toEqual([255, 255, 255, 0.25]);
  });

  it("computes the reference ratios", () => {
    expect(contrast(parse("#ffffff"), parse("#000000"))).toBeCloseTo(21, 5);
    // The tertiary text this theme had before: 3.37:1 on the dark surface.
    expect(contrast(parse("#6e6e76"), parse("#1c1c1e"))).toBeCloseTo(3.37, 2);
    expect(contrast(over(parse("rgba(255, 255, 255, 0.5)"), parse("#000000")), parse("#000000"))).toBeCloseTo(5.28, 2);
  });
});
