// The names the build shortens must be the page's own: a shortened name
// that the backend, the shell, the page engine or Preact also uses, or one
// that the page looks up by a text, would no longer meet its other half.
import { describe, expect, it } from "vitest";

import { DEFAULT_CONFIG } from "./config";
import { PAGE_NAMES, pageNamesPattern } from "./page_names";

// The program's sources: every key of the JSON it exchanges with the page,
// and the shell's own script on the page.
const BACKEND = import.meta.glob<string>(["../../src/**/*.{cpp,hpp}", "../../app/**/*.{cpp,hpp}", "../../demo/**/*.{cpp,hpp}"], { query: "?raw", import: "default", eager: true });
const PAGE = import.meta.glob<string>(["./**/*.{ts,tsx}", "!./**/*.test.{ts,tsx}", "!./page_names.ts"], { query: "?raw", import: "default", eager: true });
const PREACT = import.meta.glob<string>(["../node_modules/preact/dist/*.mjs", "../node_modules/preact/hooks/dist/*.mjs"], { query: "?raw", import: "default", eager: true });

const word = (name: string) => new RegExp(`\\b${name}\\b`);
const quoted = (name: string) => new RegExp(`["'\`]${name}["'\`]`);

function keysOf(value: unknown): string[] {
  if (typeof value !== "object" || value === null) return [];
  return Object.entries(value).flatMap(([k, v]) => [k, ...keysOf(v)]);
}

// Whatever the page engine and the language give their objects.
function engineHas(name: string): boolean {
  const tags = ["div", "span", "input", "button", "select", "option", "textarea", "label", "details", "nav", "a", "p", "ul", "code"];
  const objects: unknown[] = [
    window,
    document,
    document.documentElement.style,
    navigator,
    location,
    ...tags.map((tag) => document.createElement(tag)),
    new KeyboardEvent("keydown"),
    new MouseEvent("mousedown"),
    new FocusEvent("focus"),
    new Event("x"),
    {},
    [],
    "",
    Promise.resolve(),
    new Map(),
    new Set(),
    () => undefined,
    Object,
    Array,
    JSON,
    Math,
  ];
  return objects.some((o) => name in Object(o));
}

describe("the names the build shortens", () => {
  it("are each listed once and each used by the page", () => {
    expect(new Set(PAGE_NAMES).size).toBe(PAGE_NAMES.length);
    const page = Object.values(PAGE).join("\n");
    expect(PAGE_NAMES.filter((n) => !word(n).test(page))).toEqual([]);
  });

  it("are no key the backend writes or reads, and nothing of the shell's script on the page", () => {
    expect(Object.keys(BACKEND).length).toBeGreaterThan(100);
    // The shell's script, as the program writes it into each page.
    const shellScript = Object.values(BACKEND).flatMap((source) => [...source.matchAll(/R"JS\(([\s\S]*?)\)JS"/g)].map((m) => m[1]));
    expect(shellScript.join("\n")).toContain("__TALVEX_SHELL__");
    const backend = Object.values(BACKEND).join("\n");
    expect(PAGE_NAMES.filter((n) => quoted(n).test(backend) || shellScript.some((s) => word(n).test(s)))).toEqual([]);
  });

  it("are no key of the configuration, and nothing the page engine, the language or Preact names", () => {
    const config = new Set(keysOf(DEFAULT_CONFIG));
    expect(config.has("reminderHotkey") && config.has("enabled")).toBe(true);
    const preact = Object.values(PREACT).join("\n");
    expect(preact).toContain("__k");
    expect(PAGE_NAMES.filter((n) => config.has(n) || engineHas(n) || word(n).test(preact))).toEqual([]);
  });

  it("are never a text of the page's code, which a lookup by name would use", () => {
    const found = Object.entries(PAGE).flatMap(([file, source]) =>
      PAGE_NAMES.filter((n) => quoted(n).test(source)).map((n) => `${file}: ${n}`),
    );
    expect(found).toEqual([]);
  });

  it("match whole names only", () => {
    const pattern = pageNamesPattern(["busy", "runAction"]);
    expect(["busy", "runAction"].every((n) => pattern.test(n))).toBe(true);
    expect(["busyFlag", "isBusy", "runActions", "run"].some((n) => pattern.test(n))).toBe(false);
  });
});
