import { describe, expect, it } from "vitest";

import {
  DEFAULT_CONFIG,
  INVALID_CONFIG_PAYLOAD,
  checkConfig,
  defaultConfigFor,
  fallbackConfig,
  isValidConfig,
  loadConfig,
  saveConfig,
  type Config,
} from "./config";
import { FakeBridge } from "./fake_bridge";

// A configuration as the backend writes it, every key in its order.
function stored(): Record<string, unknown> {
  return {
    backend: "ollama",
    endpoint: "http://localhost:11434",
    model: "gemma3:4b",
    hotkey: { mods: ["ctrl", "alt"], code: "KeyA" },
    launchAtLogin: false,
    language: "de",
    theme: "dark",
    onboarded: true,
    version: 2,
    lastSource: "slack",
    whatsappSelfName: "Ana",
    reminder: { enabled: true, time: "17:30" },
    reminderHotkey: { mods: ["alt"], code: "KeyR" },
    simulatorMode: false,
  };
}

function withField(key: string, value: unknown): Record<string, unknown> {
  return { ...stored(), [key]: value };
}
function without(key: string): Record<string, unknown> {
  const c = stored();
  delete c[key];
  return c;
}

describe("checkConfig", () => {
  it("accepts the stored form and the defaults", () => {
    expect(checkConfig(stored())).toEqual(stored());
    expect(isValidConfig(DEFAULT_CONFIG)).toBe(true);
    expect(isValidConfig(defaultConfigFor(true))).toBe(true);
  });

  it("refuses anything but an object", () => {
    for (const value of [null, undefined, "config", 2, true, [stored()]]) {
      expect(checkConfig(value)).toBeNull();
    }
  });

  // Each field with values its rule refuses.
  const refused: [string, unknown[]][] = [
    ["backend", ["openai", "LMStudio", "", null, 1, "constructor", "toString"]],
    ["endpoint", [null, 1234, {}]],
    ["model", [null, 0, []]],
    ["hotkey", [null, "Ctrl+A", [], { mods: "ctrl", code: "KeyA" }, { mods: [1], code: "KeyA" }, { mods: ["ctrl"] }, { mods: ["ctrl"], code: 65 }]],
    ["launchAtLogin", ["true", 1, null]],
    ["language", [null, 7]],
    ["theme", ["auto", "Dark", null, 0]],
    ["onboarded", ["false", 0, null]],
    ["version", ["2", null]],
    ["whatsappSelfName", [42, false, {}]],
    ["reminder", [null, "17:30", { enabled: "yes", time: "17:30" }, { enabled: true, time: 1730 }, { enabled: true }]],
    ["reminderHotkey", [null, { mods: ["alt"] }, { code: "KeyR" }]],
    ["simulatorMode", ["false", null, 0]],
  ];
  it.each(refused)("refuses a wrong %s", (key, values) => {
    for (const value of values) expect(checkConfig(withField(key, value)), JSON.stringify(value)).toBeNull();
  });

  it("refuses a configuration that lacks any checked key", () => {
    for (const key of Object.keys(stored()).filter((k) => k !== "lastSource")) {
      expect(checkConfig(without(key)), key).toBeNull();
    }
  });

  it("accepts what the backend checks itself and keeps unknown keys", () => {
    expect(checkConfig(withField("reminder", { enabled: false, time: "25:99" }))).not.toBeNull();
    expect(checkConfig(withField("language", "xx-unknown"))?.language).toBe("xx-unknown");
    expect(checkConfig(withField("whatsappSelfName", null))?.whatsappSelfName).toBeNull();
    expect(checkConfig(withField("hotkey", { mods: [], code: "F9" }))).not.toBeNull();
    expect(checkConfig(withField("version", 3.5))?.version).toBe(3.5);
    expect(checkConfig({ ...stored(), extra: { kept: true } })).toMatchObject({ extra: { kept: true } });
  });

  it("reads a lastSource that names no channel as null instead of failing", () => {
    const cases: [unknown, unknown][] = [
      ["slack", "slack"],
      ["zalo", "zalo"],
      ["whatsapp", "whatsapp"],
      ["sim", "sim"],
      [null, null],
      ["teams", null],
      ["Slack", null],
      ["", null],
      [3, null],
    ];
    for (const [value, read] of cases) {
      const config = checkConfig(withField("lastSource", value));
      expect(config, JSON.stringify(value)).not.toBeNull();
      expect(config?.lastSource).toBe(read);
      expect(config?.backend).toBe("ollama");
    }
    expect(checkConfig(without("lastSource"))?.lastSource).toBeNull();
  });
});

describe("defaults", () => {
  it("has the page's defaults, keys in the configuration's order", () => {
    expect(Object.keys(DEFAULT_CONFIG)).toEqual(Object.keys(stored()));
    expect(DEFAULT_CONFIG).toEqual({
      backend: "lmStudio",
      endpoint: "http://localhost:1234",
      model: "",
      hotkey: { mods: ["ctrl"], code: "KeyA" },
      launchAtLogin: true,
      language: "auto",
      theme: "system",
      onboarded: false,
      version: 2,
      lastSource: null,
      whatsappSelfName: null,
      reminder: { enabled: false, time: "17:30" },
      reminderHotkey: { mods: ["super", "alt"], code: "KeyR" },
      simulatorMode: false,
    });
  });

  it("gives each platform its hotkeys, as fresh copies", () => {
    const win = defaultConfigFor(true);
    expect([win.hotkey, win.reminderHotkey]).toEqual([
      { mods: ["ctrl", "alt"], code: "KeyA" },
      { mods: ["alt"], code: "KeyR" },
    ]);
    const other = defaultConfigFor(false);
    expect(other).toEqual(DEFAULT_CONFIG);
    other.hotkey.mods.push("shift");
    other.reminder.enabled = true;
    expect(DEFAULT_CONFIG.hotkey.mods).toEqual(["ctrl"]);
    expect(defaultConfigFor(false).reminder.enabled).toBe(false);
  });

  it("falls back to the Windows form unless the backend said it is not on Windows", () => {
    // The other form's Ctrl+A would take the whole system's select-all.
    const cases: [Parameters<typeof fallbackConfig>[0], string[]][] = [
      [true, ["ctrl", "alt"]],
      ["failed", ["ctrl", "alt"]],
      ["pending", ["ctrl", "alt"]],
      [false, ["ctrl"]],
    ];
    for (const [answer, mods] of cases) {
      const config = fallbackConfig(answer);
      expect(config.hotkey, String(answer)).toEqual({ mods, code: "KeyA" });
      expect(config.onboarded).toBe(false);
      expect(config.theme).toBe("system");
    }
  });
});

describe("loading and saving", () => {
  it("loads a checked configuration", async () => {
    const bridge = new FakeBridge().answer("load_config", withField("lastSource", "teams"));
    const config = await loadConfig(bridge);
    expect(config.lastSource).toBeNull();
    expect(bridge.calls).toEqual([{ command: "load_config", args: {} }]);
  });

  it("fails with the check's text or the command's error", async () => {
    await expect(loadConfig(new FakeBridge().answer("load_config", without("simulatorMode")))).rejects.toBe(
      INVALID_CONFIG_PAYLOAD,
    );
    await expect(loadConfig(new FakeBridge().answer("load_config", null))).rejects.toBe(
      "invalid config payload from backend",
    );
    await expect(loadConfig(new FakeBridge().fail("load_config", "config.json: denied"))).rejects.toBe(
      "config.json: denied",
    );
  });

  it("saves with {config} and carries the command's error", async () => {
    const config = checkConfig(stored()) as Config;
    const bridge = new FakeBridge().answer("save_config", null);
    await saveConfig(bridge, config);
    expect(bridge.calls).toEqual([{ command: "save_config", args: { config: stored() } }]);
    const taken = new FakeBridge().fail("save_config", "that shortcut is unavailable (already in use)");
    await expect(saveConfig(taken, config)).rejects.toBe("that shortcut is unavailable (already in use)");
  });
});
