// Every text colour of the theme against the backgrounds it is drawn on,
// in both themes, computed from the tokens of the style sheet itself: normal
// text needs a contrast of at least 4.5:1.
import { describe, expect, it } from "vitest";

import styleSheet from "./style.css?raw";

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

describe("text contrast", () => {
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

  it("gives the system's light preference the light theme's own tokens", () => {
    const media = styleSheet.slice(styleSheet.indexOf("@media (prefers-color-scheme: light)"));
    expect(tokensOf(media, ":root:not([data-theme])")).toEqual(tokensOf(styleSheet, ':root[data-theme="light"]'));
  });

  it("computes the reference ratios", () => {
    expect(contrast(parse("#ffffff"), parse("#000000"))).toBeCloseTo(21, 5);
    // The tertiary text this theme had before: 3.37:1 on the dark surface.
    expect(contrast(parse("#6e6e76"), parse("#1c1c1e"))).toBeCloseTo(3.37, 2);
    expect(contrast(over(parse("rgba(255, 255, 255, 0.5)"), parse("#000000")), parse("#000000"))).toBeCloseTo(5.28, 2);
  });
});
