import { describe, expect, it } from "vitest";

import { revealScrollTop, type RevealMode } from "./reveal";

// A viewport 500 px high, scrolled to 200: it shows 200 to 700 (208 to 692
// inside its 8 px margin).
describe("bringing an item into the popup's view", () => {
  it.each<[string, number, number, RevealMode, number]>([
    ["an item in view stays", 300, 400, "nearest", 200],
    ["an item below comes up to the bottom", 900, 960, "nearest", 468],
    ["an item above comes down to the top", 100, 150, "nearest", 92],
    ["an item partly below comes up", 650, 750, "nearest", 258],
    ["an item taller than the view shows its top", 900, 1600, "nearest", 892],
    ["a tall item whose top is in view still shows its top", 300, 1600, "nearest", 292],
    ["a growing item in the upper half stays", 300, 320, "top", 200],
    ["a growing item in the lower half goes to the top", 600, 620, "top", 592],
    ["a growing item below goes to the top", 1200, 1220, "top", 1192],
    ["never above the start", 4, 40, "nearest", 0],
  ])("%s", (_name, top, bottom, mode, expected) => {
    expect(revealScrollTop(200, 500, { top, bottom }, mode)).toBe(expected);
  });
});
