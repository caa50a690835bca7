import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ClockContext } from "./clock";
import { defaultConfigFor, type Config } from "./config";
import { FakeBridge } from "./fake_bridge";
import { ManualClock } from "./manual_clock";
import { SettingsView } from "./views/SettingsView";

// A few German texts stand in for the translated table.
vi.mock("./locales", async (original) => {
  const real = await original<typeof import("./locales")>();
  const de = {
    "set.title": "Einstellungen",
    "set.done": "Fertig",
    "set.testFailed": "Die Verbindung konnte nicht getestet werden.",
    "set.openRemindersFailed": "Die Erinnerungen konnten nicht geöffnet werden.",
  };
  return { ...real, TABLES: { ...real.TABLES, de } };
});

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const stored = (change: Partial<Config> = {}): Config => ({ ...defaultConfigFor(true), onboarded: true, ...change });

async function shown(bridge = new FakeBridge("settings"), config: Config | null = stored()) {
  bridge.answer("is_windows", true);
  if (config) bridge.answer("load_config", config, true);
  const clock = new ManualClock();
  render(
    <ClockContext.Provider value={clock}>
      <SettingsView bridge={bridge} />
    </ClockContext.Provider>,
  );
  await flush();
  return { bridge, clock, tick: (ms: number) => act(() => clock.advance(ms)) };
}
const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const hotkeyField = () => document.querySelectorAll<HTMLButtonElement>(".hotkey-btn")[0];
const key = (init: KeyboardEventInit) => fireEvent.keyDown(document.activeElement ?? document.body, init);
const errorLine = () => document.querySelector(".settings-err")?.textContent ?? null;

// Unmounting inside act runs the views' effect cleanups now; outside it
// they wait for a paint and may outlive the test file's document.
afterEach(() => act(() => cleanup()));

describe("the hotkey field", () => {
  it("waits on a click, hears keys ahead of the page, and captures a combination", async () => {
    const { bridge } = await shown(new FakeBridge("settings").answer("rebind_hotkey", null));
    const field = hotkeyField();
    expect(field.textContent).toBe("Ctrl+Alt+A");
    field.focus();
    fireEvent.click(field);
    fireEvent.click(field);
    expect(field.textContent).toBe("Press keys…");
    key({ key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(field.textContent).toBe("Press keys…");
    const heardByPage = vi.fn();
    document.addEventListener("keydown", heardByPage);
    const press = new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, altKey: true, bubbles: true, cancelable: true });
    field.dispatchEvent(press);
    await flush();
    expect(press.defaultPrevented).toBe(true);
    expect(heardByPage).not.toHaveBeenCalled();
    expect(field.textContent).toBe("Ctrl+Alt+K");
    expect(bridge.callsOf("rebind_hotkey")).toEqual([
      { command: "rebind_hotkey", args: { hotkey: { mods: ["alt", "ctrl"], code: "KeyK" } } },
    ]);
    document.removeEventListener("keydown", heardByPage);
  });

  it("refuses a bare key with the error line and keeps waiting; Escape alone cancels", async () => {
    const { bridge } = await shown();
    const field = hotkeyField();
    field.focus();
    fireEvent.click(field);
    for (const bare of [
      { key: "Enter", code: "Enter" },
      { key: "Tab", code: "Tab" },
      { key: "a", code: "KeyA" },
      { key: "A", code: "KeyA", shiftKey: true },
    ]) {
      key(bare);
      expect(errorLine()).toMatch(/needs Ctrl, Alt or Win/);
      expect(field.textContent).toBe("Press keys…");
    }
    // Beside the field that refused the key, not at the bottom of the page.
    expect(field.closest("label")?.nextElementSibling?.classList.contains("settings-err")).toBe(true);
    key({ key: "Escape", code: "Escape" });
    expect(field.textContent).toBe("Ctrl+Alt+A");
    expect(errorLine()).toBeNull();
    expect(bridge.calls.filter((c) => c.command.startsWith("rebind"))).toEqual([]);
    // No longer waiting: a key now reaches nothing.
    key({ key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    expect(field.textContent).toBe("Ctrl+Alt+A");
  });

  // A key typed right after the click, before the next frame, must already
  // be heard: it would otherwise reach the page and leave the field waiting.
  it("hears a key pressed at once after the click", async () => {
    await shown();
    const field = hotkeyField();
    field.focus();
    field.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await Promise.resolve();
    await Promise.resolve();
    const escape = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
    field.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    await flush();
    expect(field.textContent).toBe("Ctrl+Alt+A");
  });

  it("leaving the field ends the wait; a function key alone is taken", async () => {
    const { bridge } = await shown(new FakeBridge("settings").answer("rebind_reminder_hotkey", null));
    const [popup, reminder] = document.querySelectorAll<HTMLButtonElement>(".hotkey-btn");
    popup.focus();
    fireEvent.click(popup);
    fireEvent.blur(popup);
    expect(popup.textContent).toBe("Ctrl+Alt+A");
    reminder.focus();
    fireEvent.click(reminder);
    key({ key: "F9", code: "F9" });
    await flush();
    expect(reminder.textContent).toBe("F9");
    expect(popup.textContent).toBe("Ctrl+Alt+A");
    expect(bridge.callsOf("rebind_reminder_hotkey")[0].args).toEqual({ hotkey: { mods: [], code: "F9" } });
  });
});

describe("the view", () => {
  it("shows nothing but the container until the first load answers", async () => {
    const bridge = new FakeBridge("settings");
    await shown(bridge, null);
    expect(document.querySelector("[data-view=SettingsView]")?.childElementCount).toBe(0);
    bridge.resolvePending("load_config", stored());
    await flush();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
  });

  it("relabels at once when the language changes, before anything is saved", async () => {
    const { bridge } = await shown();
    const select = screen.getByDisplayValue<HTMLSelectElement>("Auto-detect");
    expect([...select.options].map((o) => o.value)).toEqual(["auto", "en", "de", "fr", "it", "pt", "hi", "es", "th", "vi"]);
    fireEvent.change(select, { target: { value: "de" } });
    expect(screen.getByRole("heading", { name: "Einstellungen" })).toBeTruthy();
    expect(button("Fertig")).toBeTruthy();
    // Keys the table lacks show English.
    expect(button("Reset to defaults")).toBeTruthy();
    fireEvent.change(select, { target: { value: "auto" } });
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    expect(bridge.callsOf("save_config")).toEqual([]);
  });

  it("shows an endpoint refusal under its field, linked, worded in the language, with the install help only after a disconnected test", async () => {
    const bridge = new FakeBridge("settings")
      .answer("ai_health", { connected: false, models: [], error: "endpoint must be localhost: http://10.0.0.2" })
      .fail("save_config", "endpoint must be localhost: http://10.0.0.2");
    await shown(bridge);
    fireEvent.click(button("Done"));
    await flush();
    expect(errorLine()).toBe("Use an endpoint on this computer (localhost). endpoint must be localhost: http://10.0.0.2");
    const endpoint = screen.getByRole("textbox", { name: "Endpoint" });
    expect(endpoint.getAttribute("aria-invalid")).toBe("true");
    const message = document.getElementById(endpoint.getAttribute("aria-describedby")!);
    expect(message?.textContent).toBe(errorLine());
    // Right under the field, before the test's row.
    expect(endpoint.closest("label")?.nextElementSibling).toBe(message);
    fireEvent.click(button("Test Connection"));
    await flush();
    expect(document.querySelector(".ai-test-row [role=status]")?.textContent).toBe("○ Disconnected");
    expect(errorLine()).toBeNull();
    expect(endpoint.hasAttribute("aria-invalid")).toBe(false);
    expect(endpoint.hasAttribute("aria-describedby")).toBe(false);
    bridge.fail("save_config", "endpoint must be localhost: http://10.0.0.2");
    fireEvent.click(button("Done"));
    await flush();
    expect(errorLine()).toBe(
      "Use an endpoint on this computer (localhost). Start your AI backend (Ollama :11434, LM Studio :1234, or 9router :20128), then test again. endpoint must be localhost: http://10.0.0.2",
    );
  });

  it("after a failed load, Done shows the load error with a retry that reloads", async () => {
    const bridge = new FakeBridge("settings").fail("load_config", "invalid config payload from backend");
    await shown(bridge, null);
    fireEvent.click(button("Done"));
    await flush();
    expect(bridge.callsOf("save_config")).toEqual([]);
    expect(errorLine()).toBe("invalid config payload from backend Retry");
    bridge.answer("load_config", stored({ model: "gemma3:4b" }));
    fireEvent.click(button("Retry"));
    await flush();
    expect(errorLine()).toBeNull();
    expect(screen.getByDisplayValue("gemma3:4b")).toBeTruthy();
  });

  it("the reminder time is disabled while off; the notification warning opens the settings", async () => {
    const bridge = new FakeBridge("settings").answer("open_notification_settings", null);
    bridge.answer("is_windows", false);
    bridge.permission = "denied";
    await shown(bridge, stored({ reminder: { enabled: false, time: "17:30" } }));
    const time = document.querySelector<HTMLInputElement>("input[type=time]")!;
    expect(time.disabled).toBe(true);
    expect(screen.queryByText(/Notifications are off/)).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "End-of-day reminder" }));
    await flush();
    expect(time.disabled).toBe(false);
    expect(screen.getByText(/Notifications are off — end-of-day reminders won't appear\./)).toBeTruthy();
    fireEvent.click(button("Open Notification Settings"));
    expect(bridge.callsOf("open_notification_settings")).toHaveLength(1);
  });
});

describe("testing and saving", () => {
  it("Test Connection waits disabled with its progress text, then gives its focus back", async () => {
    const { bridge } = await shown();
    const test = button("Test Connection");
    test.focus();
    fireEvent.click(test);
    expect(test.disabled).toBe(true);
    expect(test.textContent).toBe("Testing…");
    // Disabled, it loses the focus.
    test.blur();
    bridge.resolvePending("ai_health", { connected: true, models: [] });
    await flush();
    expect(test.disabled).toBe(false);
    expect(test.textContent).toBe("Test Connection");
    expect(document.activeElement).toBe(test);
    expect(screen.getByText("● Connected")).toBeTruthy();
  });

  it("a failed test and a failed opening of the reminders are said in the language, the backend's words as the detail", async () => {
    const bridge = new FakeBridge("settings")
      .fail("ai_health", "ai_health: decode")
      .answer("save_config", null)
      .fail("open_reminder", "reminder window not found");
    await shown(bridge, stored({ language: "de" }));
    const detail = () => document.querySelector(".settings-err .note-detail")?.textContent ?? null;
    fireEvent.click(button("Test Connection"));
    await flush();
    expect(errorLine()).toBe("Die Verbindung konnte nicht getestet werden. ai_health: decode");
    expect(detail()).toBe("ai_health: decode");
    fireEvent.click(button("Open reminders"));
    await flush();
    expect(errorLine()).toBe("Die Erinnerungen konnten nicht geöffnet werden. reminder window not found");
    expect(detail()).toBe("reminder window not found");
    // A refused save there is still said as one.
    bridge.fail("save_config", "config write failed: disk full");
    fireEvent.click(button("Open reminders"));
    await flush();
    expect(errorLine()).toBe("Settings weren't saved. config write failed: disk full");
  });

  it("Done confirms the save in the footer, beside Done, before the window hides", async () => {
    const { bridge, tick } = await shown(new FakeBridge("settings").answer("save_config", null));
    fireEvent.click(button("Done"));
    await flush();
    const footer = document.querySelector("footer.settings-footer")!;
    expect(footer.querySelector("[role=status]")?.textContent).toBe("Saved ✓");
    expect(footer.contains(button("Done"))).toBe(true);
    expect(bridge.hidden).toBe(0);
    tick(800);
    await flush();
    expect(bridge.hidden).toBe(1);
  });
});

describe("the WhatsApp name panel", () => {
  it("a capture that fails with write_failed alerts and leaves the name", async () => {
    const bridge = new FakeBridge("settings").fail("capture_whatsapp_name", "write_failed");
    await shown(bridge, stored({ whatsappSelfName: "Ana" }));
    fireEvent.click(button("Read from WhatsApp"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(
      "Read your name, but couldn't save it. Check that Talvex can write its settings file, then try again.",
    );
    expect(screen.getByDisplayValue("Ana")).toBeTruthy();
    expect(errorLine()).toBeNull();
  });

  it("is busy while reading, and shows the read name", async () => {
    const bridge = new FakeBridge("settings");
    await shown(bridge);
    fireEvent.click(button("Read from WhatsApp"));
    expect(button("Read from WhatsApp").disabled).toBe(true);
    bridge.resolvePending("capture_whatsapp_name", "Ana Lima");
    await flush();
    expect(button("Read from WhatsApp").disabled).toBe(false);
    expect(screen.getByDisplayValue("Ana Lima")).toBeTruthy();
    fireEvent.input(screen.getByDisplayValue("Ana Lima"), { target: { value: "  " } });
    expect(screen.getByPlaceholderText<HTMLInputElement>("Not set").value).toBe("");
  });
});

describe("a focus request", () => {
  it("arriving before the load is served once loaded, highlighted for 1.2 s", async () => {
    const bridge = new FakeBridge("settings");
    const { tick } = await shown(bridge, null);
    bridge.fire("settings-focus", "whatsapp-name", "settings");
    await flush();
    bridge.resolvePending("load_config", stored());
    await flush();
    const section = document.querySelector("[data-section=whatsapp-name]")!;
    expect(section.classList.contains("settings-section-focus")).toBe(true);
    tick(1199);
    expect(section.classList.contains("settings-section-focus")).toBe(true);
    tick(1);
    expect(section.classList.contains("settings-section-focus")).toBe(false);
  });

  it("for a section nobody carries stays pending, and ends the last highlight", async () => {
    const { bridge, tick } = await shown();
    bridge.fire("settings-focus", "whatsapp-name", "settings");
    await flush();
    bridge.fire("settings-focus", "no-such-section", "settings");
    await flush();
    expect(document.querySelector(".settings-section-focus")).toBeNull();
    tick(5000);
    bridge.fire("settings-shown", null, "settings");
    await flush();
    expect(document.querySelector(".settings-section-focus")).toBeNull();
  });
});
