import { describe, expect, it } from "vitest";

import { captureOutcome, needsModifierKey, type KeyPress } from "./hotkey_capture";
import { SUPPORTED_LANGUAGES, translate } from "./i18n";

const press = (key: string, code: string, held = ""): KeyPress => ({
  key,
  code,
  metaKey: held.includes("meta"),
  altKey: held.includes("alt"),
  ctrlKey: held.includes("ctrl"),
  shiftKey: held.includes("shift"),
});

describe("a key press while a hotkey field waits", () => {
  it.each([
    ["Shift", "ShiftLeft", "shift"],
    ["Control", "ControlLeft", "ctrl"],
    ["Alt", "AltRight", "alt"],
    ["Meta", "MetaLeft", "meta"],
  ])("a bare %s keeps waiting", (key, code, held) => {
    expect(captureOutcome(press(key, code, held), true)).toEqual({ kind: "ignore" });
  });

  it("Escape alone cancels", () => {
    expect(captureOutcome(press("Escape", "Escape"), true)).toEqual({ kind: "cancel" });
  });

  // None of these may become a system-wide shortcut.
  it.each([
    ["Enter", "Enter", ""],
    ["Tab", "Tab", ""],
    ["a", "KeyA", ""],
    ["A", "KeyA", "shift"],
    ["Escape", "Escape", "shift"],
    [" ", "Space", ""],
    ["F25", "F25", ""],
  ])("%j (%s, holding %j) is refused", (key, code, held) => {
    expect(captureOutcome(press(key, code, held), true)).toEqual({ kind: "refuse", reason: "set.hotkeyNeedsModifierWin" });
  });

  it.each([
    ["k", "KeyK", "ctrl alt", ["alt", "ctrl"]],
    ["!", "Digit1", "meta shift", ["super", "shift"]],
    ["A", "KeyA", "meta alt ctrl shift", ["super", "alt", "ctrl", "shift"]],
    ["Escape", "Escape", "ctrl", ["ctrl"]],
    ["Enter", "Enter", "alt", ["alt"]],
    ["F1", "F1", "", []],
    ["F24", "F24", "shift", ["shift"]],
    ["F5", "F5", "ctrl", ["ctrl"]],
  ])("%j (%s, holding %j) is captured with %o", (key, code, held, mods) => {
    expect(captureOutcome(press(key, code, held), true)).toEqual({ kind: "capture", hotkey: { mods, code } });
  });

  it("names the modifiers as the platform does, in every language", () => {
    expect(translate("en", needsModifierKey(true))).toContain("Ctrl, Alt or Win");
    expect(translate("en", needsModifierKey(false))).toContain("⌃, ⌥ or ⌘");
    expect(translate("de", needsModifierKey(true))).toContain("Strg, Alt oder Win");
    for (const { code } of SUPPORTED_LANGUAGES) {
      expect(translate(code, needsModifierKey(true)), code).toMatch(/Alt.*Win/);
      expect(translate(code, needsModifierKey(false)), code).toMatch(/⌃.*⌥.*⌘/);
      expect(translate(code, needsModifierKey(true)), code).toContain("F1–F24");
    }
  });
});
