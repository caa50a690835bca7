// The configuration as the page sees it: its defaults, the check of every
// configuration the backend hands over, loading and saving.

import type { Bridge } from "./bridge";

export type Backend = "ollama" | "lmStudio" | "nineRouter";
export type Theme = "system" | "light" | "dark";
export type SourceId = "slack" | "zalo" | "whatsapp" | "sim";

export interface Hotkey {
  mods: string[];
  code: string;
}

export interface ReminderConfig {
  enabled: boolean;
  time: string;
}

export interface Config {
  backend: Backend;
  endpoint: string;
  model: string;
  hotkey: Hotkey;
  launchAtLogin: boolean;
  language: string;
  theme: Theme;
  onboarded: boolean;
  version: number;
  lastSource: SourceId | null;
  whatsappSelfName: string | null;
  reminder: ReminderConfig;
  reminderHotkey: Hotkey;
  simulatorMode: boolean;
}

export const CONFIG_VERSION = 2;

export const BACKEND_DEFAULT_ENDPOINTS: Readonly<Record<Backend, string>> = {
  ollama: "http://localhost:11434",
  lmStudio: "http://localhost:1234",
  nineRouter: "http://localhost:20128",
};

const THEMES: readonly string[] = ["system", "light", "dark"];
const SOURCE_IDS: readonly string[] = ["slack", "zalo", "whatsapp", "sim"];

export const DEFAULT_CONFIG: Readonly<Config> = Object.freeze({
  backend: "lmStudio",
  endpoint: "http://localhost:1234",
  model: "",
  hotkey: { mods: ["ctrl"], code: "KeyA" },
  launchAtLogin: true,
  language: "auto",
  theme: "system",
  onboarded: false,
  version: CONFIG_VERSION,
  lastSource: null,
  whatsappSelfName: null,
  reminder: { enabled: false, time: "17:30" },
  reminderHotkey: { mods: ["super", "alt"], code: "KeyR" },
  simulatorMode: false,
});

// A fresh copy, so no view ever changes the shared defaults.
export function defaultConfigFor(isWindows: boolean): Config {
  const base: Config = structuredClone(DEFAULT_CONFIG) as Config;
  if (isWindows) {
    base.hotkey = { mods: ["ctrl", "alt"], code: "KeyA" };
    base.reminderHotkey = { mods: ["alt"], code: "KeyR" };
  }
  return base;
}

// What the Windows question has come to: an answer, a failed call, or not yet.
export type WindowsAnswer = boolean | "failed" | "pending";

// The configuration a view falls back to when none can be loaded. The
// backend runs only on Windows, and the other form's popup hotkey (Ctrl+A)
// would take the system's select-all; so the Windows form holds unless the
// backend said plainly it is not on Windows.
export function fallbackConfig(windows: WindowsAnswer): Config {
  return defaultConfigFor(windows !== false);
}

type Obj = Record<string, unknown>;

function isObject(v: unknown): v is Obj {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
const isText = (v: unknown): v is string => typeof v === "string";
const isBool = (v: unknown): v is boolean => typeof v === "boolean";

function isHotkey(v: unknown): v is Hotkey {
  return isObject(v) && Array.isArray(v.mods) && v.mods.every(isText) && isText(v.code);
}

// Every rule a field must meet, in the configuration's key order.
const FIELD_RULES: readonly [keyof Config, (v: unknown) => boolean][] = [
  ["backend", (v) => isText(v) && Object.hasOwn(BACKEND_DEFAULT_ENDPOINTS, v)],
  ["endpoint", isText],
  ["model", isText],
  ["hotkey", isHotkey],
  ["launchAtLogin", isBool],
  ["language", isText],
  ["theme", (v) => isText(v) && THEMES.includes(v)],
  ["onboarded", isBool],
  ["version", (v) => typeof v === "number"],
  ["whatsappSelfName", (v) => v === null || isText(v)],
  ["reminder", (v) => isObject(v) && isBool(v.enabled) && isText(v.time)],
  ["reminderHotkey", isHotkey],
  ["simulatorMode", isBool],
];

// The configuration received from the backend, checked field by field;
// null when any field fails. Keys beyond the known ones are kept. A
// `lastSource` that names no channel reads as null: the backend may store
// any text there, and failing the whole configuration for it would send
// every view back to the defaults.
export function checkConfig(value: unknown): Config | null {
  if (!isObject(value)) return null;
  for (const [key, rule] of FIELD_RULES) {
    if (!rule(value[key])) return null;
  }
  const lastSource =
    isText(value.lastSource) && SOURCE_IDS.includes(value.lastSource) ? value.lastSource : null;
  return { ...value, lastSource } as unknown as Config;
}

export function isValidConfig(value: unknown): boolean {
  return checkConfig(value) !== null;
}

export const INVALID_CONFIG_PAYLOAD = "invalid config payload from backend";

export async function loadConfig(bridge: Bridge): Promise<Config> {
  const answer = await bridge.invoke("load_config");
  const config = checkConfig(answer);
  if (config === null) throw INVALID_CONFIG_PAYLOAD;
  return config;
}

export async function saveConfig(bridge: Bridge, config: Config): Promise<void> {
  await bridge.invoke("save_config", { config });
}

// The text of a failed call, as the views show it.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
