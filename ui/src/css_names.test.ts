import { describe, expect, it } from "vitest";

import { shortenCustomProperties } from "./css_names";

describe("custom property names in the build", () => {
  it("shorten each declared property everywhere, the most used shortest, and keep the named ones", () => {
    const css =
      ":root{--line:#111;--text-2:#222;--canvas:#333;--text:#444}" +
      "a{color:var(--text-2);border-color:var(--text-2);background:var(--canvas)}b{color:var(--text);outline-color:var(--line)}" +
      "i{margin:var(--undeclared)}";
    expect(shortenCustomProperties(css)).toBe(
      ":root{--b:#111;--a:#222;--canvas:#333;--text:#444}" +
        "a{color:var(--a);border-color:var(--a);background:var(--canvas)}b{color:var(--text);outline-color:var(--b)}" +
        "i{margin:var(--undeclared)}",
    );
  });

  it("run past one letter without clashing", () => {
    const names = Array.from({ length: 30 }, (_, i) => `--p${i}`);
    const out = shortenCustomProperties(names.map((n) => `${n}:0;`).join(""), []);
    const short = [...out.matchAll(/(--[a-z]+):0;/g)].map((m) => m[1]);
    expect(new Set(short).size).toBe(30);
    expect(short.slice(25, 28)).toEqual(["--z", "--aa", "--ab"]);
  });
});
