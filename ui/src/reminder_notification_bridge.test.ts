import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createElement } from "preact";

import { App } from "./App";
import { defaultConfigFor, type Config } from "./config";
import { FakeBridge } from "./fake_bridge";
import { ReminderNotificationBridge } from "./reminder_notification_bridge";

const stored = (change: Partial<Config> = {}): Config => ({ ...defaultConfigFor(true), onboarded: true, ...change });
const flush = () => new Promise<void>((r) => setTimeout(r, 0));

// A main window on Windows whose configuration answers `config` (or fails).
function started(config: Config | "fail" = stored(), screen: "popup" | "onboarding" | null = "popup") {
  const bridge = new FakeBridge().answer("is_windows", true).answer("notify_reminder", null, true);
  if (config === "fail") bridge.fail("load_config", "no config dir", true);
  else bridge.answer("load_config", config, true);
  const warn = vi.fn();
  const notifier = new ReminderNotificationBridge(bridge, warn);
  const stop = notifier.start();
  if (screen) notifier.setScreen(screen);
  return { bridge, notifier, warn, stop };
}
const toasts = (bridge: FakeBridge) => bridge.callsOf("notify_reminder").map((c) => c.args);

afterEach(() => act(() => cleanup()));

describe("the daily reminder", () => {
  it.each([
    ["auto", 1, { title: "1 reminder still pending", body: "Tap to review before you wrap up.", viewLabel: "View" }],
    ["en", 3, { title: "3 reminders still pending", body: "Tap to review before you wrap up.", viewLabel: "View" }],
    ["de", 1, { title: "1 Erinnerung noch offen", body: "Klicken Sie, um sie vor Feierabend durchzusehen.", viewLabel: "Ansehen" }],
    ["de", 3, { title: "3 Erinnerungen noch offen", body: "Klicken Sie, um sie vor Feierabend durchzusehen.", viewLabel: "Ansehen" }],
  ])("in %s with %i due asks for the toast %j", async (language, count, toast) => {
    const { bridge } = started(stored({ language }));
    bridge.fire("reminder-notify", { count });
    await flush();
    expect(toasts(bridge)).toEqual([toast]);
  });

  it("words the toast in English when the configuration cannot be loaded", async () => {
    const { bridge } = started("fail");
    bridge.fire("reminder-notify", { count: 2 });
    await flush();
    expect(toasts(bridge)).toEqual([{ title: "2 reminders still pending", body: "Tap to review before you wrap up.", viewLabel: "View" }]);
  });

  it("warns on the console when the toast fails, and shows nothing else", async () => {
    const { bridge, warn } = started();
    bridge.fail("notify_reminder", "toast refused");
    bridge.fire("reminder-notify", { count: 1 });
    await flush();
    expect(warn).toHaveBeenCalledWith("[notify] show failed:", "toast refused");
    expect(bridge.notifications).toEqual([]);
  });

  it("ignores a payload without a whole count", async () => {
    const { bridge } = started();
    for (const payload of [null, {}, { count: "2" }, { count: 1.5 }]) bridge.fire("reminder-notify", payload);
    await flush();
    expect(toasts(bridge)).toEqual([]);
  });
});

describe("the removal of old items", () => {
  it.each([
    ["auto", 1, "1 item removed after 3 days"],
    ["auto", 2, "2 items removed after 3 days"],
    ["de", 2, "2 Aufgaben nach 3 Tagen entfernt"],
  ])("in %s with %i removed shows %j under the product name", async (language, count, body) => {
    const { bridge } = started(stored({ language }));
    bridge.fire("reminder-auto-dismissed", { count });
    await flush();
    expect(bridge.notifications).toEqual([{ title: "Talvex", body }]);
    expect(toasts(bridge)).toEqual([]);
  });
});

describe("permission", () => {
  it("drops both events where notifications are not allowed", async () => {
    const bridge = new FakeBridge().answer("is_windows", false).answer("load_config", stored(), true);
    bridge.permission = "denied";
    const notifier = new ReminderNotificationBridge(bridge);
    notifier.start();
    notifier.setScreen("popup");
    bridge.fire("reminder-notify", { count: 1 });
    bridge.fire("reminder-auto-dismissed", { count: 1 });
    await flush();
    expect(toasts(bridge)).toEqual([]);
    expect(bridge.notifications).toEqual([]);
  });

  it("asks once as the popup appears when reminders are on and the platform needs it", async () => {
    for (const [windows, enabled, requests] of [[false, true, 1], [false, false, 0], [true, true, 0]] as const) {
      const bridge = new FakeBridge().answer("is_windows", windows);
      bridge.answer("load_config", stored({ reminder: { enabled, time: "17:30" } }), true);
      bridge.requestAnswer = "granted";
      const notifier = new ReminderNotificationBridge(bridge);
      notifier.start();
      notifier.setScreen("popup");
      await flush();
      expect(bridge.permissionRequests, `windows ${windows}, enabled ${enabled}`).toBe(requests);
    }
  });
});

describe("while the main window is not showing the popup", () => {
  it("registers both listeners at once, before any answer", () => {
    const bridge = new FakeBridge();
    new ReminderNotificationBridge(bridge).start();
    expect(bridge.listenerCount("reminder-notify")).toBe(1);
    expect(bridge.listenerCount("reminder-auto-dismissed")).toBe(1);
    expect(bridge.calls).toEqual([]);
  });

  it("holds an event until the popup shows, then answers it once", async () => {
    const { bridge, notifier } = started(stored(), null);
    bridge.fire("reminder-notify", { count: 3 });
    await flush();
    expect(toasts(bridge)).toEqual([]);
    notifier.setScreen("waiting");
    notifier.setScreen("popup");
    notifier.setScreen("popup");
    await flush();
    expect(toasts(bridge).map((t) => t.title)).toEqual(["3 reminders still pending"]);
  });

  it("drops events while the onboarding shows and answers again once the popup is back", async () => {
    const { bridge, notifier } = started(stored(), null);
    bridge.fire("reminder-notify", { count: 1 });
    notifier.setScreen("onboarding");
    bridge.fire("reminder-notify", { count: 2 });
    notifier.setScreen("popup");
    bridge.fire("reminder-notify", { count: 4 });
    await flush();
    expect(toasts(bridge).map((t) => t.title)).toEqual(["4 reminders still pending"]);
  });

  it("lets go of its listeners and held events when stopped", async () => {
    const { bridge, notifier, stop } = started(stored(), null);
    bridge.fire("reminder-notify", { count: 1 });
    stop();
    notifier.setScreen("popup");
    await flush();
    expect(bridge.listenerCount("reminder-notify")).toBe(0);
    expect(toasts(bridge)).toEqual([]);
  });
});

describe("in the main window's page", () => {
  it("answers an event sent before the configuration has answered exactly once", async () => {
    const bridge = new FakeBridge("main").answer("is_windows", true).answer("notify_reminder", null, true);
    render(createElement(App, { bridge }));
    // The page has sent nothing awaited yet: its listeners already hear.
    bridge.fire("reminder-notify", { count: 1 });
    bridge.resolvePending("load_config", stored());
    bridge.answer("load_config", stored(), true);
    await waitFor(() => expect(document.querySelector("[data-view=PopupView]")).not.toBeNull());
    await act(flush);
    expect(toasts(bridge).map((t) => t.title)).toEqual(["1 reminder still pending"]);
  });

  it("answers nothing while the onboarding shows", async () => {
    const bridge = new FakeBridge("main").answer("is_windows", true).answer("notify_reminder", null, true);
    bridge.answer("load_config", stored({ onboarded: false }), true);
    render(createElement(App, { bridge }));
    bridge.fire("reminder-notify", { count: 1 });
    await waitFor(() => expect(document.querySelector("[data-view=OnboardingView]")).not.toBeNull());
    bridge.fire("reminder-notify", { count: 2 });
    await act(flush);
    expect(toasts(bridge)).toEqual([]);
  });

  it("is not run by the other windows", async () => {
    const bridge = new FakeBridge("settings").answer("is_windows", true).answer("load_config", stored(), true);
    render(createElement(App, { bridge }));
    await act(flush);
    expect(bridge.listenerCount("reminder-notify")).toBe(0);
  });
});
