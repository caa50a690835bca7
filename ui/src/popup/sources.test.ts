import { describe, expect, it } from "vitest";

import {
  choosePopupMode,
  clipboardNoteKey,
  needsFullRead,
  progressText,
  shouldHideOnBlur,
  sourceDisplayName,
  sourcesForPlatform,
} from "./sources";
import { CHANNELS } from "./test_support";

describe("how a showing starts", () => {
  it.each([
    ["hotkey", false, "slack", "fresh-autoread"],
    ["hotkey", true, "whatsapp", "fresh-autoread"],
    ["hotkey", true, "sim", "fresh-idle"],
    ["hotkey", true, null, "fresh-idle"],
    ["tray", true, null, "preserve"],
    ["tray", true, "slack", "preserve"],
    ["tray", false, "slack", "fresh-idle"],
    ["system", true, "slack", "fresh-idle"],
    ["other", true, "slack", "fresh-idle"],
  ] as const)("%s, prior read %s, detected %s: %s", (trigger, hasPriorRead, liveSource, mode) => {
    expect(choosePopupMode({ trigger, hasPriorRead, liveSource })).toBe(mode);
  });
});

describe("sources and reads", () => {
  it("offers the platform's apps without the Simulator", () => {
    expect(sourcesForPlatform(CHANNELS, "windows").map((c) => c.id)).toEqual(["slack", "zalo", "whatsapp"]);
    expect(sourcesForPlatform(CHANNELS, "macos").map((c) => c.id)).toEqual(["slack", "zalo", "whatsapp"]);
    expect(sourcesForPlatform([], "windows")).toEqual([]);
  });

  it.each([
    [{ found: true, read: 12, total: 80 }, true, true],
    [{ found: true, read: 80, total: 80 }, true, false],
    [{ found: true, read: 12, total: null }, true, false],
    [{ found: true, read: 12, total: 80 }, false, false],
  ])("needsFullRead(%j, %s) is %s", (coverage, streamsFull, want) => {
    expect(needsFullRead(coverage, streamsFull)).toBe(want);
  });

  it.each([
    [12, 80, "Reading 12/80…"],
    [40, null, "Reading 40…"],
    [3, 0, "Reading 3…"],
  ])("progress %i of %j reads %j", (read, total, text) => expect(progressText(read, total)).toBe(text));

  it.each([
    [null, 1000, true],
    [1000, 1300, false],
    [1000, 1399, false],
    [1000, 1400, true],
    [1000, 1500, true],
  ])("a blur with the drag pressed at %j and now %i hides: %s", (at, now, hide) => {
    expect(shouldHideOnBlur(at, now, 400)).toBe(hide);
  });

  it("names the app by its descriptor, else by its id, and picks the copied note by platform", () => {
    expect(sourceDisplayName({ ...CHANNELS[1], displayName: "Zalo PC" }, "zalo")).toBe("Zalo PC");
    expect(sourceDisplayName(null, "whatsapp")).toBe("WhatsApp");
    expect(clipboardNoteKey(true)).toBe("note.copiedPasteWin");
    expect(clipboardNoteKey(false)).toBe("note.copiedPaste");
  });
});
