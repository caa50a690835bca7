import { describe, expect, it } from "vitest";

import labelTable from "../../tests/fixtures/hotkey_labels.json?raw";
import { hotkeyLabel, keyLabel, primaryKeyLabel } from "./hotkeys";

describe("keyLabel", () => {
  const cases: [string, string, string][] = [
    // code, on Windows, elsewhere
    ["KeyA", "A", "A"],
    ["KeyZ", "Z", "Z"],
    ["Digit1", "1", "1"],
    ["F5", "F5", "F5"],
    ["Space", "Space", "Space"],
    ["ArrowUp", "ArrowUp", "ArrowUp"],
    ["Enter", "Enter", "↵"],
    ["Return", "Enter", "↵"],
    ["NumpadEnter", "NumpadEnter", "NumpadEnter"],
    // Only "Key" and a single letter loses "Key".
    ["KeyboardLayoutSelect", "KeyboardLayoutSelect", "KeyboardLayoutSelect"],
    ["KeyAB", "KeyAB", "KeyAB"],
    ["Key1", "Key1", "Key1"],
    ["Numpad1", "Numpad1", "Numpad1"],
  ];
  it.each(cases)("%s", (code, windows, other) => {
    expect(keyLabel(code, true)).toBe(windows);
    expect(keyLabel(code, false)).toBe(other);
  });
});

describe("hotkeyLabel", () => {
  const cases: [string[], string, string, string][] = [
    [["ctrl", "alt"], "KeyA", "Ctrl+Alt+A", "⌃⌥A"],
    [["alt", "ctrl"], "KeyA", "Ctrl+Alt+A", "⌃⌥A"],
    [["super", "shift"], "Digit1", "Shift+Win+1", "⇧⌘1"],
    [["alt"], "KeyR", "Alt+R", "⌥R"],
    [[], "F9", "F9", "F9"],
    [["shift", "hyper", "ctrl", "meta"], "KeyK", "hyper+meta+Ctrl+Shift+K", "hypermeta⌃⇧K"],
    [["super", "alt", "shift", "ctrl"], "Enter", "Ctrl+Alt+Shift+Win+Enter", "⌃⌥⇧⌘↵"],
  ];
  it.each(cases)("%j + %s", (mods, code, windows, other) => {
    const given = [...mods];
    expect(hotkeyLabel({ mods, code }, true)).toBe(windows);
    expect(hotkeyLabel({ mods, code }, false)).toBe(other);
    // The configuration's own list keeps its order.
    expect(mods).toEqual(given);
  });

  it("labels the primary shortcut with the platform's modifier", () => {
    expect(primaryKeyLabel("Enter", true)).toBe("Ctrl+Enter");
    expect(primaryKeyLabel("Enter", false)).toBe("⌘↵");
    expect(primaryKeyLabel("KeyR", true)).toBe("Ctrl+R");
  });
});

// The table the backend's tray test reads too (tests/shell/tray_test.cpp):
// the tray's tooltip and notices write a hotkey as the page does on Windows,
// which the page on Linux is as well. The cases marked `tray` are the
// backend's own texts for hotkeys it keeps apart; the page's label stands.
describe("hotkeyLabel, as the tray writes it", () => {
  const { cases } = JSON.parse(labelTable) as { cases: { mods: string[]; code: string; label: string }[] };
  it.each(cases.map((c) => [c.mods, c.code, c.label]))("%j + %s", (mods, code, label) => {
    expect(hotkeyLabel({ mods: mods as string[], code: code as string }, true)).toBe(label);
  });
});
