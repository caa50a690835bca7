import { act, cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { App } from "./App";
import { DEFAULT_CONFIG, defaultConfigFor, type Config } from "./config";
import { FakeBridge } from "./fake_bridge";
import { MainController, mainScreen, type MainState } from "./main_view_state";

function config(change: Partial<Config> = {}): Config {
  return { ...defaultConfigFor(true), model: "gemma3:4b", ...change };
}

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

function shownView(): string | null {
  return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null;
}

beforeEach(() => document.documentElement.removeAttribute("data-theme"));
// Unmounting inside act runs the views' effect cleanups now; outside it
// they wait for a paint and may outlive the test file's document.
afterEach(() => act(() => cleanup()));

describe("the view by label", () => {
  it("settings shows SettingsView", async () => {
    const bridge = new FakeBridge("settings").answer("is_windows", true).answer("load_config", config());
    render(<App bridge={bridge} />);
    await waitFor(() => expect(document.querySelector("[data-view=SettingsView] h1")?.textContent).toBe("Settings"));
  });

  it("reminder shows RemindersView, loading its list", () => {
    const bridge = new FakeBridge("reminder");
    render(<App bridge={bridge} />);
    expect(shownView()).toBe("RemindersView");
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(bridge.pendingCount("list_reminders")).toBe(1);
  });

  it.each(["main", "popup", ""])("%j shows the main view", async (label) => {
    const bridge = new FakeBridge(label).answer("is_windows", true).answer("load_config", config({ onboarded: true }));
    render(<App bridge={bridge} />);
    await waitFor(() => expect(shownView()).toBe("PopupView"));
  });
});

describe("MainView", () => {
  it("waits with an empty settings panel until the config and the platform are known", async () => {
    const bridge = new FakeBridge();
    render(<App bridge={bridge} />);
    expect(document.querySelector(".settings")?.childElementCount).toBe(0);
    bridge.resolvePending("load_config", config());
    await flush();
    expect(shownView()).toBe("MainView");
    bridge.resolvePending("is_windows", true);
    await waitFor(() => expect(shownView()).toBe("OnboardingView"));
  });

  it("applies the theme of each configuration it loads", async () => {
    const bridge = new FakeBridge().answer("is_windows", true).answer("load_config", config({ theme: "light" }));
    render(<App bridge={bridge} />);
    await waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("light"));
    bridge.answer("load_config", config({ theme: "system" }));
    bridge.fire("config-changed");
    await waitFor(() => expect(document.documentElement.hasAttribute("data-theme")).toBe(false));
  });

  // The first load fails: the defaults of the platform the backend runs on.
  const fallbacks: [string, (b: FakeBridge) => void, string[]][] = [
    ["is_windows true", (b) => b.answer("is_windows", true), ["ctrl", "alt"]],
    ["is_windows failed", (b) => b.fail("is_windows", "no"), ["ctrl", "alt"]],
    ["is_windows false", (b) => b.answer("is_windows", false), ["ctrl"]],
  ];
  it.each(fallbacks)("falls back to the defaults with %s", async (_name, cue, mods) => {
    const bridge = new FakeBridge().fail("load_config", "config.json: denied");
    cue(bridge);
    document.documentElement.setAttribute("data-theme", "dark");
    const controller = new MainController(bridge);
    controller.start();
    await flush();
    expect(controller.state.config?.hotkey).toEqual({ mods, code: "KeyA" });
    expect(controller.state.config?.onboarded).toBe(false);
    expect(mainScreen(controller.state)).toBe("onboarding");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  it("takes the Windows form when the load fails before is_windows answers", async () => {
    const bridge = new FakeBridge().answer("load_config", { not: "a config" });
    const controller = new MainController(bridge);
    controller.start();
    await flush();
    expect(controller.state.config?.hotkey).toEqual({ mods: ["ctrl", "alt"], code: "KeyA" });
    expect(controller.state.config).not.toEqual(DEFAULT_CONFIG);
    bridge.resolvePending("is_windows", false);
    await flush();
    expect(controller.state.windows).toBe(false);
    expect(controller.state.config?.hotkey.mods).toEqual(["ctrl", "alt"]);
  });

  it("keeps the last good configuration when a reload fails", async () => {
    const bridge = new FakeBridge().answer("is_windows", true).answer("load_config", config({ onboarded: true, model: "kept" }));
    const controller = new MainController(bridge);
    controller.start();
    await flush();
    bridge.fail("load_config", "gone");
    bridge.fire("popup-shown", { trigger: "hotkey" }, "main");
    await flush();
    expect(controller.state.config?.model).toBe("kept");
    expect(bridge.callsOf("load_config")).toHaveLength(2);
  });

  // The popup view and the reminder notifications load the configuration
  // too, whenever their own turn comes: the test follows what the main view
  // shows, never how many loads were sent.
  it("reloads on popup-shown to its window and on config-changed, switching views at once", async () => {
    const bridge = new FakeBridge().answer("is_windows", true).answer("load_config", config({ onboarded: true }), true);
    render(<App bridge={bridge} />);
    await waitFor(() => expect(shownView()).toBe("PopupView"));

    // From now on every load finds the onboarding unfinished, so only a
    // reload of the main view can switch it; a showing sent to another
    // window makes none.
    bridge.answer("load_config", config({ onboarded: false }), true);
    bridge.fire("popup-shown", { trigger: "hotkey" }, "settings");
    await flush();
    expect(shownView()).toBe("PopupView");

    bridge.fire("popup-shown", { trigger: "tray" }, "main");
    await waitFor(() => expect(shownView()).toBe("OnboardingView"));
    bridge.answer("load_config", config({ onboarded: true }), true);
    bridge.fire("config-changed");
    await waitFor(() => expect(shownView()).toBe("PopupView"));
  });

  it("applies loads in the order they complete", async () => {
    const bridge = new FakeBridge().answer("is_windows", true);
    const controller = new MainController(bridge);
    controller.start();
    bridge.fire("config-changed");
    bridge.resolvePending("load_config", config({ model: "second" }));
    await flush();
    bridge.resolvePending("load_config", config({ model: "first" }));
    await flush();
    expect(controller.state.config?.model).toBe("first");
  });

  it("removes its listeners and drops answers once it has gone", async () => {
    const bridge = new FakeBridge().answer("is_windows", true);
    const { unmount } = render(<App bridge={bridge} />);
    await flush();
    // Its own two and the reminder notifications' two.
    expect(bridge.listenerCount()).toBe(4);
    unmount();
    // Effects are torn down after the next paint.
    await waitFor(() => expect(bridge.listenerCount()).toBe(0));
    bridge.resolvePending("load_config", config({ theme: "dark" }));
    await flush();
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });
});

describe("finishing the onboarding", () => {
  async function onboarding() {
    const bridge = new FakeBridge().answer("is_windows", true).answer("load_config", config());
    const controller = new MainController(bridge);
    controller.start();
    await flush();
    return { bridge, controller };
  }

  it("saves the working copy as onboarded, shows the popup, then tells the others", async () => {
    const { bridge, controller } = await onboarding();
    const seen: MainState[] = [];
    bridge.onEmit = () => seen.push(controller.state);
    bridge.answer("save_config", null).fail("close_reminder", "reminder window not found");
    bridge.answer("load_config", config({ onboarded: true, language: "de" }));
    await controller.finish(config({ language: "de" }));
    await flush();
    expect(bridge.callsOf("save_config")).toEqual([
      { command: "save_config", args: { config: config({ language: "de", onboarded: true }) } },
    ]);
    expect(seen.map(mainScreen)).toEqual(["popup"]);
    expect(bridge.emitted).toEqual([{ event: "config-changed", payload: null }]);
    expect(bridge.callsOf("close_reminder")).toHaveLength(1);
    expect(controller.state.finishError).toBeNull();
    expect(mainScreen(controller.state)).toBe("popup");
  });

  it("shows a failed save under the onboarding and changes nothing else", async () => {
    const { bridge, controller } = await onboarding();
    bridge.fail("save_config", "that shortcut is unavailable (already in use)");
    await controller.finish(config());
    expect(controller.state.finishError).toBe("that shortcut is unavailable (already in use)");
    expect(mainScreen(controller.state)).toBe("onboarding");
    expect(bridge.emitted).toEqual([]);
    expect(bridge.callsOf("close_reminder")).toEqual([]);

    bridge.answer("save_config", null).answer("close_reminder", null);
    const finishing = controller.finish(config());
    expect(controller.state.finishError).toBeNull();
    await finishing;
    expect(mainScreen(controller.state)).toBe("popup");
  });
});

describe("texts from elsewhere", () => {
  it("renders an error text as text, never as markup", async () => {
    const bridge = new FakeBridge().answer("is_windows", true).answer("load_config", config());
    const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    bridge.fail("save_config", hostile);
    const controller = new MainController(bridge);
    controller.start();
    await flush();
    await controller.finish(config());
    // Rendered through the component, as the page does.
    const { container } = render(<ErrorProbe state={controller.state} />);
    expect(container.textContent).toBe(hostile);
    expect(container.querySelector("img, b")).toBeNull();
  });
});

function ErrorProbe({ state }: { state: MainState }) {
  return <div class="settings-err">{state.finishError}</div>;
}
