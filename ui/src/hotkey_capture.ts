// What one key press does to a hotkey field that waits for a new hotkey.
// A global hotkey takes its key away from every program, so a bare key
// (Enter, a letter) is refused rather than bound.
import type { Bridge } from "./bridge";
import type { Hotkey } from "./config";
import type { TextKey } from "./locales";

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
}

export type CaptureOutcome =
  | { kind: "ignore" } // a bare modifier: keep waiting
  | { kind: "cancel" } // Escape alone: stop waiting, keep the hotkey
  | { kind: "refuse"; reason: TextKey } // keep waiting, say why
  | { kind: "capture"; hotkey: Hotkey };

const BARE_MODIFIERS = ["Shift", "Control", "Alt", "Meta"];
const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

// The refusal names the modifiers as the platform's keys do.
export function needsModifierKey(isWindows: boolean): TextKey {
  return isWindows ? "set.hotkeyNeedsModifierWin" : "set.hotkeyNeedsModifier";
}

export function captureOutcome(press: KeyPress, isWindows: boolean): CaptureOutcome {
  if (BARE_MODIFIERS.includes(press.key)) return { kind: "ignore" };
  const mods: string[] = [];
  if (press.metaKey) mods.push("super");
  if (press.altKey) mods.push("alt");
  if (press.ctrlKey) mods.push("ctrl");
  if (press.shiftKey) mods.push("shift");
  if (press.key === "Escape" && mods.length === 0) return { kind: "cancel" };
  const held = press.metaKey || press.altKey || press.ctrlKey;
  if (!held && !FUNCTION_KEY.test(press.code)) return { kind: "refuse", reason: needsModifierKey(isWindows) };
  return { kind: "capture", hotkey: { mods, code: press.code } };
}

export type HotkeyField = "hotkey" | "reminderHotkey";

// The two hotkey fields, in the order the views show them, with their labels.
export const HOTKEY_FIELDS: readonly { field: HotkeyField; labelKey: TextKey }[] = [
  { field: "hotkey", labelKey: "set.hotkey" },
  { field: "reminderHotkey", labelKey: "set.reminderHotkey" },
];

export const REBIND_COMMAND: Readonly<Record<HotkeyField, string>> = {
  hotkey: "rebind_hotkey",
  reminderHotkey: "rebind_reminder_hotkey",
};

// A captured hotkey is made live at once, so a taken one is refused while
// its field is still in view; fails with the backend's text.
export async function rebindHotkey(bridge: Bridge, field: HotkeyField, hotkey: Hotkey): Promise<void> {
  await bridge.invoke(REBIND_COMMAND[field], { hotkey });
}
