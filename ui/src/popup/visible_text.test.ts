import { describe, expect, it } from "vitest";

import tableText from "../../../tests/fixtures/visible_text.json?raw";
import { hasVisibleText } from "./visible_text";

// The backend's check reads the same table (tests/base/unicode_test.cpp).
const table = JSON.parse(tableText) as { invisible: string[]; visible: string[] };
const chars = (hex: string[]) => hex.map((h) => String.fromCodePoint(parseInt(h, 16)));
const invisible = chars(table.invisible);

describe("hasVisibleText", () => {
  it("is false exactly for the table's invisible characters, on every code point", () => {
    const listed = new Set(invisible);
    const wrong: string[] = [];
    for (let c = 0; c <= 0x10ffff; c++) {
      if (c >= 0xd800 && c <= 0xdfff) continue;
      const ch = String.fromCodePoint(c);
      if (hasVisibleText(ch) === listed.has(ch)) wrong.push(c.toString(16));
    }
    expect(wrong).toEqual([]);
  });

  it("needs one character that shows, wherever it stands among the invisible ones", () => {
    const all = invisible.join("");
    expect(hasVisibleText(all)).toBe(false);
    expect(hasVisibleText("")).toBe(false);
    for (const ch of chars(table.visible)) {
      expect(hasVisibleText(ch)).toBe(true);
      expect(hasVisibleText(all + ch + all)).toBe(true);
    }
    // A lone surrogate reaches the backend as U+FFFD, which shows.
    expect(hasVisibleText("\ud800")).toBe(true);
  });
});
