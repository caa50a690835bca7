// The labels of hotkeys and keys, as Windows writes them or as symbols.

import type { Hotkey } from "./config";

const MODIFIER_ORDER = ["ctrl", "alt", "shift", "super"] as const;
const WINDOWS_LABELS: Record<string, string> = { ctrl: "Ctrl", alt: "Alt", shift: "Shift", super: "Win" };
const SYMBOL_LABELS: Record<string, string> = { ctrl: "⌃", alt: "⌥", shift: "⇧", super: "⌘" };

// Only "Key" and one letter is a letter key; "KeyboardLayoutSelect" and the
// like are shown whole.
const LETTER_KEY = /^Key([A-Za-z])$/;

export function keyLabel(code: string, isWindows: boolean): string {
  if (code === "Enter" || code === "Return") return isWindows ? "Enter" : "↵";
  const letter = LETTER_KEY.exec(code);
  if (letter) return letter[1];
  return code.startsWith("Digit") ? code.slice("Digit".length) : code;
}

function rank(mod: string): number {
  return (MODIFIER_ORDER as readonly string[]).indexOf(mod);
}

export function hotkeyLabel(hotkey: Hotkey, isWindows: boolean): string {
  const labels = isWindows ? WINDOWS_LABELS : SYMBOL_LABELS;
  // A stable sort: modifiers outside the four rank ahead, in their own order.
  const mods = [...hotkey.mods].sort((a, b) => rank(a) - rank(b));
  const parts = mods.map((m) => (Object.hasOwn(labels, m) ? labels[m] : m));
  parts.push(keyLabel(hotkey.code, isWindows));
  return parts.join(isWindows ? "+" : "");
}

export function primaryKeyLabel(code: string, isWindows: boolean): string {
  return hotkeyLabel({ mods: [isWindows ? "ctrl" : "super"], code }, isWindows);
}
