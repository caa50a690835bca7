// Which chat app the popup works on, how a showing starts, how a read is
// scoped, and the small window rules.

import type { TextKey } from "../locales";

export interface ChannelInfo {
  id: string;
  displayName: string;
  scopes: string[];
  hasThreads: boolean;
  hasDmGroup: boolean;
  streamsFull: boolean;
  needsStatus: boolean;
  readsReactions: boolean;
  defaultScope: string;
  keepsPopupOpen: boolean;
  needsAxPermission: boolean;
  platforms: string[];
}

export type PopupMode = "fresh-autoread" | "fresh-idle" | "preserve";

export const SOURCE_NAMES: Readonly<Record<string, string>> = {
  slack: "Slack",
  zalo: "Zalo",
  whatsapp: "WhatsApp",
  sim: "Simulator",
};

export const REREAD_FADE_MS = 150;
export const SLOW_NOTICE_MS = 5000;
export const BLUR_DRAG_GRACE_MS = 400;

export interface Coverage {
  found: boolean;
  read: number;
  total: number | null;
}

export function isAutoReadable(liveSource: string | null): boolean {
  return liveSource !== null && liveSource !== "sim";
}

export function choosePopupMode(input: {
  trigger: string;
  hasPriorRead: boolean;
  liveSource: string | null;
}): PopupMode {
  if (input.trigger === "hotkey") return isAutoReadable(input.liveSource) ? "fresh-autoread" : "fresh-idle";
  if (input.trigger === "tray" && input.hasPriorRead) return "preserve";
  return "fresh-idle";
}

export function sourcesForPlatform(channels: readonly ChannelInfo[], platform: "windows" | "macos"): ChannelInfo[] {
  return channels.filter((c) => c.id !== "sim" && c.platforms.includes(platform));
}

export function readScopeFor(channel: ChannelInfo | null): string {
  return channel?.defaultScope ?? "auto";
}

export function needsFullRead(coverage: Coverage, streamsFull: boolean): boolean {
  return streamsFull && coverage.total !== null && coverage.read < coverage.total;
}

export function sourceDisplayName(descriptor: ChannelInfo | null, id: string): string {
  return descriptor?.displayName ?? SOURCE_NAMES[id] ?? id;
}

export function clipboardNoteKey(isWindows: boolean): TextKey {
  return isWindows ? "note.copiedPasteWin" : "note.copiedPaste";
}

// A loss of focus just after a press on the drag region is the drag
// itself taking the focus, not the user leaving.
export function shouldHideOnBlur(dragStartedAt: number | null, now: number, graceMs: number): boolean {
  return dragStartedAt === null || now - dragStartedAt >= graceMs;
}

export function progressText(read: number, total: number | null): string {
  const t = total ?? 0;
  return t > 0 ? `Reading ${read}/${t}…` : `Reading ${read}…`;
}
