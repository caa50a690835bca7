import { act } from "@testing-library/preact";
import { describe, expect, it } from "vitest";

import { defaultConfigFor, type Config, type Theme } from "./config";
import { FakeBridge } from "./fake_bridge";
import { ManualClock } from "./manual_clock";
import { DONE_HIDE_MS, SAVED_MS, SettingsController, placeOfSaveError, refusalKey } from "./settings_state";

const stored = (change: Partial<Config> = {}): Config => ({
  ...defaultConfigFor(true),
  backend: "ollama",
  endpoint: "http://localhost:11434",
  model: "gemma3:4b",
  onboarded: true,
  theme: "dark",
  ...change,
});
const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

// A controller started on a backend with a stored configuration (or a
// failing load), recording the themes it applied.
async function started(bridge: FakeBridge) {
  const themes: Theme[] = [];
  const clock = new ManualClock();
  const controller = new SettingsController(bridge, (t) => themes.push(t), clock);
  controller.start();
  await flush();
  // "Done", with the moment it waits before hiding passed.
  const done = async () => {
    const finishing = controller.done();
    await flush();
    clock.advance(DONE_HIDE_MS);
    await finishing;
  };
  return { controller, themes, clock, done };
}
const backend = (config: Config | null = stored(), windows = true) => {
  const bridge = new FakeBridge("settings").answer("is_windows", windows);
  if (config) bridge.answer("load_config", config, true);
  else bridge.fail("load_config", "config.json: access denied", true);
  return bridge.answer("save_config", null, true);
};
const commands = (bridge: FakeBridge) => bridge.calls.map((c) => c.command);

describe("loading", () => {
  it("takes the stored configuration and applies its theme", async () => {
    const { controller, themes } = await started(backend());
    expect(controller.state).toMatchObject({ loaded: true, config: stored(), error: null, retry: false });
    expect(themes).toEqual(["dark"]);
  });

  it("a failed first load shows its text with a retry, over the Windows defaults", async () => {
    const { controller } = await started(backend(null));
    expect(controller.state).toMatchObject({
      loaded: true,
      config: defaultConfigFor(true),
      error: "config.json: access denied",
      retry: true,
    });
  });

  it.each([
    ["has not answered", undefined, true],
    ["failed", "fail", true],
    ["answered false", false, false],
  ] as const)("the defaults after a failed load when is_windows %s", async (_name, windows, form) => {
    const bridge = new FakeBridge("settings").fail("load_config", "denied");
    if (windows === "fail") bridge.fail("is_windows", "no");
    else if (windows !== undefined) bridge.answer("is_windows", windows);
    const { controller } = await started(bridge);
    expect(controller.state.config).toEqual(defaultConfigFor(form));
  });

  it("a new showing discards edits but keeps the error line and the test", async () => {
    const bridge = backend().answer("ai_health", { connected: false, models: [], error: "refused" });
    const { controller } = await started(bridge);
    await controller.test();
    controller.edit("model", "edited");
    controller.setError("that shortcut is unavailable (already in use)");
    bridge.fire("settings-shown", null, "settings");
    await flush();
    expect(controller.state.config.model).toBe("gemma3:4b");
    expect(controller.state.error).toBe("that shortcut is unavailable (already in use)");
    expect(controller.state.health).toEqual({ connected: false, models: [], error: "refused" });
  });

  it("hears only its own window's showing, and stops hearing when it goes", async () => {
    const bridge = backend();
    const { controller } = await started(bridge);
    bridge.fire("settings-shown", null, "main");
    bridge.fire("settings-focus", "whatsapp-name");
    await flush();
    expect(commands(bridge).filter((c) => c === "load_config")).toHaveLength(1);
    expect(controller.state.focusRequest).toBe("whatsapp-name");
    controller.stop();
    expect(bridge.listenerCount()).toBe(0);
  });
});

describe("a save after a load that failed", () => {
  it.each(["done", "openReminders"] as const)("%s writes nothing and offers the retry", async (action) => {
    const bridge = backend(null);
    const { controller, done } = await started(bridge);
    controller.edit("model", "typed after the failure");
    await (action === "done" ? done() : controller[action]());
    expect(bridge.callsOf("save_config")).toEqual([]);
    expect(bridge.emitted).toEqual([]);
    expect(bridge.hidden).toBe(0);
    expect(controller.state).toMatchObject({ error: "config.json: access denied", retry: true });
  });

  it("a retry that loads clears the error, and Done then saves the user's file", async () => {
    const bridge = backend(null);
    const { controller, done } = await started(bridge);
    bridge.answer("load_config", stored(), true);
    await controller.reload();
    expect(controller.state).toMatchObject({ error: null, retry: false, config: stored() });
    await done();
    expect(bridge.callsOf("save_config")).toEqual([{ command: "save_config", args: { config: stored() } }]);
  });

  it("Reset, the user's own choice, still writes the defaults", async () => {
    const bridge = backend(null).answer("open_onboarding", null);
    const { controller, done } = await started(bridge);
    await controller.reset();
    expect(bridge.callsOf("save_config")[0].args.config).toEqual(defaultConfigFor(true));
    // The working copy is now what is stored: Done may save it.
    await done();
    expect(bridge.callsOf("save_config")).toHaveLength(2);
  });
});

describe("Done, Open reminders and Reset", () => {
  it("Done saves the copy as onboarded, then announces it, then hides", async () => {
    const bridge = backend(stored({ onboarded: false }));
    const order: string[] = [];
    bridge.onEmit = (e) => order.push(`emit ${e} after ${commands(bridge).at(-1)}`);
    const { controller, done } = await started(bridge);
    controller.edit("launchAtLogin", false);
    await done();
    const saved = { ...stored({ onboarded: false }), launchAtLogin: false, onboarded: true };
    expect(bridge.callsOf("save_config")).toEqual([{ command: "save_config", args: { config: saved } }]);
    expect(order).toEqual(["emit config-changed after save_config"]);
    expect(bridge.hidden).toBe(1);
    expect(controller.state.config).toEqual(saved);
  });

  it("a refused save shows its text and skips the rest, keeping the edits", async () => {
    const bridge = backend().fail("save_config", "endpoint must be localhost: http://10.0.0.2:1234");
    bridge.answer("ai_health", { connected: false, models: [], error: "not local" });
    const { controller, done } = await started(bridge);
    controller.edit("endpoint", "http://10.0.0.2:1234");
    await controller.test();
    await done();
    expect(controller.state.error).toBe("endpoint must be localhost: http://10.0.0.2:1234");
    expect(controller.state.config.endpoint).toBe("http://10.0.0.2:1234");
    expect(bridge.emitted).toEqual([]);
    expect(bridge.hidden).toBe(0);
  });

  it("a Done that succeeds after a refused one leaves no stale error", async () => {
    const bridge = backend().fail("save_config", "invalid reminder time: 25:00");
    const { controller, done } = await started(bridge);
    await done();
    expect(controller.state.error).toBe("invalid reminder time: 25:00");
    await done();
    expect(controller.state.error).toBeNull();
    expect(bridge.hidden).toBe(1);
  });

  it("Open reminders saves the copy unchanged, announces it and opens the reminders", async () => {
    const bridge = backend(stored({ onboarded: false })).answer("open_reminder", null);
    const { controller } = await started(bridge);
    await controller.openReminders();
    expect(bridge.callsOf("save_config")[0].args.config).toEqual(stored({ onboarded: false }));
    expect(commands(bridge).slice(-2)).toEqual(["save_config", "open_reminder"]);
    expect(bridge.emitted.map((e) => e.event)).toEqual(["config-changed"]);
    expect(bridge.hidden).toBe(0);
  });

  it("Open reminders shows a failure of the window", async () => {
    const bridge = backend().fail("open_reminder", "reminder window not found");
    const { controller } = await started(bridge);
    await controller.openReminders();
    expect(controller.state.error).toBe("reminder window not found");
  });

  it.each([
    [true, { mods: ["ctrl", "alt"], code: "KeyA" }, { mods: ["alt"], code: "KeyR" }],
    [false, { mods: ["ctrl"], code: "KeyA" }, { mods: ["super", "alt"], code: "KeyR" }],
  ])("Reset on Windows %s stores the platform's defaults", async (windows, hotkey, reminderHotkey) => {
    const bridge = backend(stored(), windows).fail("open_onboarding", "no window");
    bridge.answer("ai_health", { connected: true, models: ["a"] });
    const { controller, themes } = await started(bridge);
    await controller.test();
    controller.setError("old error");
    await controller.reset();
    const saved = bridge.callsOf("save_config")[0].args.config as Config;
    expect(saved).toEqual(defaultConfigFor(windows));
    expect(saved).toMatchObject({ hotkey, reminderHotkey, onboarded: false });
    expect(commands(bridge).slice(-2)).toEqual(["save_config", "open_onboarding"]);
    expect(bridge.emitted.map((e) => e.event)).toEqual(["config-changed"]);
    expect(bridge.hidden).toBe(1);
    expect(controller.state).toMatchObject({ config: defaultConfigFor(windows), health: null, error: null });
    expect(themes.at(-1)).toBe("system");
  });

  it("a refused Reset keeps the form and skips the rest", async () => {
    const bridge = backend().fail("save_config", "config write failed: disk full");
    const { controller } = await started(bridge);
    await controller.reset();
    expect(controller.state).toMatchObject({ config: stored(), error: "config write failed: disk full", saveRefused: true });
    expect(commands(bridge)).not.toContain("open_onboarding");
    expect(bridge.hidden).toBe(0);
  });
});

describe("editing and testing", () => {
  it("a backend switch follows with the default endpoint and drops the test", async () => {
    const bridge = backend().answer("ai_health", { connected: true, models: ["x"] });
    const { controller } = await started(bridge);
    await controller.test();
    controller.edit("backend", "nineRouter");
    expect(controller.state.config).toMatchObject({ backend: "nineRouter", endpoint: "http://localhost:20128" });
    expect(controller.state.health).toBeNull();
  });

  it("a test probes the working endpoint and picks the first model when the chosen one is missing", async () => {
    const bridge = backend().answer("ai_health", { connected: true, models: ["qwen3:8b", "llama3"] });
    const { controller } = await started(bridge);
    controller.edit("endpoint", "http://localhost:11435");
    await controller.test();
    expect(bridge.callsOf("ai_health")).toEqual([{ command: "ai_health", args: { endpoint: "http://localhost:11435" } }]);
    expect(controller.state.config.model).toBe("qwen3:8b");
  });

  it("a failed test shows its text and keeps the last result", async () => {
    const bridge = backend().answer("ai_health", { connected: true, models: [] }).fail("ai_health", "ai_health: decode");
    const { controller } = await started(bridge);
    await controller.test();
    await controller.test();
    expect(controller.state.error).toBe("ai_health: decode");
    expect(controller.state.health).toEqual({ connected: true, models: [], error: null });
  });

  it("a theme edit applies at once", async () => {
    const { controller, themes } = await started(backend());
    controller.edit("theme", "light");
    expect(themes.at(-1)).toBe("light");
  });

  it.each([
    ["hotkey", "rebind_hotkey"],
    ["reminderHotkey", "rebind_reminder_hotkey"],
  ] as const)("a captured %s is rebound at once; a refusal keeps it in the form", async (field, command) => {
    const bridge = backend().fail(command, "that shortcut is unavailable (already in use)");
    const { controller } = await started(bridge);
    controller.setError("earlier");
    const hotkey = { mods: ["alt", "ctrl"], code: "KeyK" };
    await controller.hotkeyCaptured(field, hotkey);
    expect(bridge.callsOf(command)).toEqual([{ command, args: { hotkey } }]);
    expect(controller.state.config[field]).toEqual(hotkey);
    expect(controller.state.error).toBe("that shortcut is unavailable (already in use)");
  });
});

describe("where an error shows, and the confirmation", () => {
  it.each([
    ["endpoint must be localhost: http://10.0.0.2:1234", null, "page", "endpoint"],
    ["invalid reminder time: 25:00", null, "page", "reminderTime"],
    ["that shortcut is unavailable (already in use)", null, "page", "hotkey"],
    ["that shortcut is unavailable (already in use)", "reminderHotkey", "page", "reminderHotkey"],
    ["unknown key: Nope", null, "reminders", "hotkey"],
    ["config write failed: disk full", "hotkey", "page", "page"],
    ["reminder window not found", null, "reminders", "reminders"],
  ] as const)("a refused save %j (last refused hotkey %s) shows beside %s → %s", (text, refused, otherwise, place) => {
    expect(placeOfSaveError(text, refused, otherwise)).toBe(place);
  });

  it.each([
    ["endpoint must be localhost: http://10.0.0.2:1234", "set.endpointLocal"],
    ["that shortcut is unavailable (already in use)", "set.hotkeyRefused"],
    ["unknown modifier: Ctrl", "set.hotkeyRefused"],
    ["unknown key: Nope", "set.hotkeyRefused"],
    ["hotkey state poisoned", null],
    ["config write failed: disk full", null],
  ] as const)("the refusal %j is worded by %s", (text, key) => {
    expect(refusalKey(text)).toBe(key);
  });

  it("each operation puts its failure beside its own field, and marks a refused save as one", async () => {
    const bridge = backend()
      .fail("ai_health", "ai_health: decode")
      .fail("rebind_reminder_hotkey", "that shortcut is unavailable (already in use)")
      .fail("save_config", "that shortcut is unavailable (already in use)")
      .fail("open_reminder", "reminder window not found");
    const { controller, done } = await started(bridge);
    const at = () => [controller.state.errorPlace, controller.state.error, controller.state.saveRefused];
    await controller.test();
    expect(at()).toEqual(["connection", "ai_health: decode", false]);
    await controller.hotkeyCaptured("reminderHotkey", { mods: ["alt"], code: "KeyT" });
    expect(at()).toEqual(["reminderHotkey", "that shortcut is unavailable (already in use)", false]);
    // Done sends the refused hotkey again: its refusal shows at that field.
    await done();
    expect(at()).toEqual(["reminderHotkey", "that shortcut is unavailable (already in use)", true]);
    await controller.openReminders();
    expect(at()).toEqual(["reminders", "reminder window not found", false]);
    expect(bridge.hidden).toBe(0);
  });

  it("a test is busy until its answer, also when it fails", async () => {
    const bridge = backend();
    const { controller } = await started(bridge);
    const testing = controller.test();
    expect(controller.state.testing).toBe(true);
    bridge.rejectPending("ai_health", "ai_health: decode");
    await testing;
    expect(controller.state.testing).toBe(false);
    const again = controller.test();
    expect(controller.state).toMatchObject({ testing: true, error: null });
    bridge.resolvePending("ai_health", { connected: true, models: [] });
    await again;
    expect(controller.state.testing).toBe(false);
  });

  it("Done confirms the save, then hides a moment later; Open reminders confirms for a while", async () => {
    const bridge = backend().answer("open_reminder", null);
    const { controller, clock } = await started(bridge);
    const finishing = controller.done();
    await flush();
    expect(controller.state.saved).toBe(true);
    expect(bridge.emitted.map((e) => e.event)).toEqual(["config-changed"]);
    clock.advance(DONE_HIDE_MS - 1);
    await flush();
    expect(bridge.hidden).toBe(0);
    clock.advance(1);
    await finishing;
    expect(bridge.hidden).toBe(1);

    clock.advance(SAVED_MS);
    expect(controller.state.saved).toBe(false);
    await controller.openReminders();
    expect(controller.state.saved).toBe(true);
    clock.advance(SAVED_MS - 1);
    expect(controller.state.saved).toBe(true);
    clock.advance(1);
    expect(controller.state.saved).toBe(false);
    // A refused save confirms nothing.
    bridge.fail("save_config", "config write failed: disk full");
    await controller.openReminders();
    expect(controller.state).toMatchObject({ saved: false, errorPlace: "reminders", error: "config write failed: disk full" });
  });
});

describe("the notification warning's state", () => {
  it.each([
    // windows, page state, shell answer, allowed
    [true, "denied", false, true],
    [false, "granted", false, true],
    [false, "default", true, true],
    [false, "default", false, false],
    [false, "default", "fail", null],
  ] as const)("windows %s, page %s, shell %s: %s", async (windows, state, shell, allowed) => {
    const bridge = backend(stored(), windows);
    bridge.permission = state;
    bridge.shellGranted = shell;
    const { controller } = await started(bridge);
    await controller.askNotifications();
    expect(controller.state.notifications).toBe(allowed);
  });

  it("switching on asks for permission first, then the question again; off asks nothing", async () => {
    const bridge = backend(stored(), false);
    bridge.requestAnswer = "fail";
    const { controller } = await started(bridge);
    await controller.askNotifications();
    expect(controller.state.notifications).toBe(false);
    bridge.shellGranted = true;
    await controller.setReminderEnabled(true);
    expect(bridge.permissionRequests).toBe(1);
    expect(controller.state.notifications).toBe(true);
    expect(controller.state.config.reminder.enabled).toBe(true);
    await controller.setReminderEnabled(false);
    expect(bridge.permissionRequests).toBe(1);
    expect(controller.state.notifications).toBe(true);
  });

  it("a question failing after the switch leaves the last answer", async () => {
    const bridge = backend(stored(), false);
    const { controller } = await started(bridge);
    await controller.askNotifications();
    bridge.shellGranted = "fail";
    await controller.setReminderEnabled(true);
    expect(controller.state.notifications).toBe(false);
  });
});
