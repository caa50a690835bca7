import { describe, expect, it } from "vitest";

import {
  appOf,
  detectedTime,
  headingDate,
  readItems,
  rowAfterRemoval,
  rowsOf,
  tabAfterKey,
  tabCounts,
  visibleItems,
  type Tab,
} from "./reminders";
import { item } from "./reminders_test_support";

const ITEMS = [
  item(1, "slack:#eng"),
  item(2, "zalo:Team"),
  item(3, "whatsapp:Mum: and Dad"),
  item(4, "slack:#ops"),
  item(5, "teams:General"),
  item(6, "no app part"),
  item(7, "zalo:Old", { status: "cancelled" }),
  item(8, "Slack:#caps"),
  item(9, "whatsapp:Done one", { status: "done" }),
];

describe("which items show", () => {
  it("takes the app from the text before the first colon, or the whole text", () => {
    expect(ITEMS.map(appOf)).toEqual(["slack", "zalo", "whatsapp", "slack", "teams", "no app part", "zalo", "Slack", "whatsapp"]);
  });

  it("shows the three chat apps' items that are not cancelled, in list order", () => {
    expect(visibleItems(ITEMS).map((i) => i.id)).toEqual([1, 2, 3, 4, 9]);
  });

  it.each<[Tab, number[]]>([
    ["all", [1, 2, 3, 4, 9]],
    ["slack", [1, 4]],
    ["zalo", [2]],
    ["whatsapp", [3, 9]],
  ])("the tab %s lists %j", (tab, ids) => {
    expect(rowsOf(ITEMS, tab).map((i) => i.id)).toEqual(ids);
  });

  it("counts each app tab's visible items, and none for an empty list", () => {
    expect(tabCounts(ITEMS)).toEqual({ slack: 2, zalo: 1, whatsapp: 2 });
    expect(tabCounts([item(1, "teams:x"), item(2, "zalo:y", { status: "cancelled" })])).toEqual({ slack: 0, zalo: 0, whatsapp: 0 });
  });
});

describe("the backend's list", () => {
  it("keeps well-formed records in order and leaves out the others", () => {
    const good = item(1, "slack:#eng", { deferredCount: 2 });
    const extra = { ...item(2, "zalo:x"), deferUntilDay: 20000, lastDeferredDay: null };
    expect(readItems([good, { ...good, id: "3" }, { ...good, assigner: null }, null, extra])).toEqual([good, extra]);
  });

  it.each([null, {}, "[]", 3])("answers no list for %j", (answer) => {
    expect(readItems(answer)).toBeNull();
  });
});

describe("tab keys", () => {
  it.each<[Tab, string, Tab | null]>([
    ["zalo", "ArrowRight", "whatsapp"],
    ["whatsapp", "ArrowRight", "all"],
    ["all", "ArrowLeft", "whatsapp"],
    ["slack", "ArrowLeft", "all"],
    ["all", "ArrowRight", "slack"],
    ["slack", "ArrowDown", null],
    ["slack", "Enter", null],
  ])("%s with %s selects %s", (tab, key, next) => {
    expect(tabAfterKey(tab, key)).toBe(next);
  });
});

describe("dates and times", () => {
  const march7 = new Date(2026, 2, 7, 23, 59);

  it.each([
    ["auto", "03/07"],
    ["en", "03/07"],
    ["xx", "03/07"],
    ["de", "07/03"],
    ["vi", "07/03"],
  ])("the heading date for %s is %s", (language, text) => {
    expect(headingDate(language, march7)).toBe(text);
  });

  it("writes the detection's local clock time only, 12-hour in English", () => {
    const seconds = new Date(2025, 0, 2, 15, 5).getTime() / 1000;
    expect(detectedTime("auto", seconds)).toMatch(/^3:05\s?PM$/);
    expect(detectedTime("de", seconds)).toBe("15:05");
  });
});

describe("where the focus goes when its row leaves", () => {
  it.each<[string, number[], number[], number, number | null]>([
    ["the next row", [1, 2, 3], [1, 3], 2, 3],
    ["the next one still shown, past others that left too", [1, 2, 3, 4], [1, 4], 2, 4],
    ["the row before, from the last row", [1, 2, 3], [1, 2], 3, 2],
    ["the nearest row before, past others that left", [1, 2, 3], [1], 3, 1],
    ["none, from the only row", [1], [], 1, null],
    ["a row that came in, when nothing shown before is left", [1, 2], [7], 1, null],
    ["the first row, for a row that was not shown", [1, 2], [1, 2], 9, 1],
  ])("%s", (_case, before, after, removed, expected) => {
    expect(rowAfterRemoval(before, after, removed)).toBe(expected);
  });
});
