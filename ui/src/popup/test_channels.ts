// The four channel descriptors as `list_channels` answers them, for tests.
import type { ChannelInfo } from "./sources";

const flags = {
  hasThreads: false,
  hasDmGroup: false,
  streamsFull: false,
  needsStatus: false,
  readsReactions: false,
  keepsPopupOpen: false,
  needsAxPermission: false,
};

export const CHANNELS: ChannelInfo[] = [
  { ...flags, id: "slack", displayName: "Slack", scopes: ["auto", "channel", "thread"], defaultScope: "auto", platforms: ["macos", "windows"], hasThreads: true, streamsFull: true, needsAxPermission: true },
  { ...flags, id: "zalo", displayName: "Zalo", scopes: ["auto", "selected", "entire"], defaultScope: "entire", platforms: ["macos", "windows"], hasDmGroup: true, needsStatus: true, keepsPopupOpen: true },
  { ...flags, id: "whatsapp", displayName: "WhatsApp", scopes: ["auto", "selected", "entire"], defaultScope: "entire", platforms: ["macos", "windows"], hasDmGroup: true, needsStatus: true, keepsPopupOpen: true, needsAxPermission: true },
  { ...flags, id: "sim", displayName: "Simulator", scopes: ["auto", "channel", "thread"], defaultScope: "auto", platforms: ["macos"], hasThreads: true, streamsFull: true, keepsPopupOpen: true },
];
