import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";

import { ClockContext } from "./clock";
import { defaultConfigFor, type Config } from "./config";
import { FakeBridge } from "./fake_bridge";
import { translate } from "./i18n";
import { ManualClock } from "./manual_clock";
import { OnboardingView } from "./views/OnboardingView";

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

function shown(options: { windows?: boolean; config?: Partial<Config>; bridge?: FakeBridge } = {}) {
  const bridge = options.bridge ?? new FakeBridge();
  const clock = new ManualClock();
  const finished: Config[] = [];
  const config = { ...defaultConfigFor(options.windows ?? true), ...options.config };
  render(
    <ClockContext.Provider value={clock}>
      <OnboardingView bridge={bridge} config={config} finish={(c) => finished.push(c)} isWindows={options.windows ?? true} />
    </ClockContext.Provider>,
  );
  const tick = (ms: number) => act(() => clock.advance(ms));
  return { bridge, clock, finished, tick };
}
const heading = () => document.querySelector(".onboard-body h1")?.textContent;
// Buttons by their text: a role query computes the name and the style of
// every element on the page, which on a loaded machine takes seconds.
const buttons = (name: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === name);
const buttonNamed = (name: string) => {
  const found = buttons(name);
  if (found.length !== 1) throw new Error(`${found.length} buttons read ${name}`);
  return found[0];
};
const click = (name: string) => fireEvent.click(buttonNamed(name));
const railStep = (i: number) => document.querySelectorAll<HTMLButtonElement>(".onboard-rail-step")[i];

// Unmounting inside act runs the views' effect cleanups now; outside it
// they wait for a paint and may outlive the test file's document.
afterEach(() => act(() => cleanup()));

describe("the welcome step", () => {
  it.each([
    [true, "⌨️ Press Ctrl+Alt+A anytime to activate"],
    [false, "⌨️ Press ⌃A anytime to activate"],
  ])("on Windows %s names the popup hotkey as the platform writes it", (windows, text) => {
    shown({ windows });
    expect(screen.getByText(text)).toBeTruthy();
    expect(document.querySelectorAll(".onboard-rail-step")).toHaveLength(windows ? 4 : 5);
  });

  it("drags the window from the top bar, not from its controls", () => {
    const { bridge } = shown();
    const bar = document.querySelector(".onboard-topbar")!;
    fireEvent.mouseDown(bar, { button: 0 });
    fireEvent.mouseDown(bar, { button: 2 });
    fireEvent.mouseDown(document.querySelector(".brand")!, { button: 0 });
    expect(bridge.dragged).toBe(2);
    expect(document.querySelector(".onboard-topbar")?.hasAttribute("data-drag-region")).toBe(true);
  });
});

describe("the rail and the untested warning", () => {
  it("marks the steps for assistive technology and words the warning whole", () => {
    shown();
    const rail = document.querySelector<HTMLElement>('nav[aria-label="Onboarding steps"]')!;
    const dots = () => [...rail.querySelectorAll(".onboard-rail-dot")].map((d) => d.textContent);
    expect([...rail.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "1Welcome",
      "2Install 9router",
      "3Connect & model",
      "4Reminders",
    ]);
    click("Next →");
    click("Next →");
    expect(dots()).toEqual(["✓", "✓", "3", "4"]);
    expect(railStep(2).getAttribute("aria-current")).toBe("step");
    expect(railStep(2).classList.contains("current")).toBe(true);
    expect(railStep(0).classList.contains("done")).toBe(true);
    expect(railStep(3).disabled).toBe(true);
    click("Next →");
    expect(document.querySelector(".warning-modal .warning-text")?.textContent).toBe(
      "⚠️ Connection not tested yet — You haven't successfully tested your LLM connection. " +
        "Talvex can't generate replies until it works. Test it now, or continue and finish setup later.",
    );
    // Any move along the rail hides the warning.
    fireEvent.click(railStep(0));
    expect(document.querySelector(".warning-modal")).toBeNull();
    expect(dots()).toEqual(["1", "2", "3", "4"]);
    expect(railStep(2).disabled).toBe(false);
  });
});

describe("the install step's copy buttons", () => {
  it("read Copied ✓ for 2 s after a copy; a failed copy keeps Copy", async () => {
    const { bridge, tick } = shown();
    click("Next →");
    const [first, second] = buttons("Copy");
    fireEvent.click(first);
    await flush();
    expect(bridge.clipboard).toEqual(["npm install -g 9router"]);
    expect(first.textContent).toBe("Copied ✓");
    tick(1999);
    expect(first.textContent).toBe("Copied ✓");
    tick(1);
    expect(first.textContent).toBe("Copy");
    bridge.clipboardFails = true;
    fireEvent.click(second);
    await flush();
    expect(second.textContent).toBe("Copy");
  });
});

describe("the connect step", () => {
  const toConnect = () => {
    click("Next →");
    click("Next →");
  };

  it("tests the working endpoint, offers the listed models as text, and moves on", async () => {
    const bridge = new FakeBridge().answer("ai_health", {
      connected: true,
      models: ['<img src=x onerror="alert(1)">', "b"],
    });
    const { finished } = shown({ bridge });
    toConnect();
    fireEvent.input(screen.getByDisplayValue("http://localhost:1234"), { target: { value: "http://localhost:1240" } });
    click("Test Connection");
    await flush();
    expect(bridge.callsOf("ai_health")[0].args).toEqual({ endpoint: "http://localhost:1240" });
    expect(screen.getByText("● Connected")).toBeTruthy();
    const options = [...document.querySelectorAll(".ai-connection option")].map((o) => o.textContent);
    expect(options.slice(-2)).toEqual(['<img src=x onerror="alert(1)">', "b"]);
    expect(document.querySelector("img")).toBeNull();
    click("Next →");
    expect(heading()).toBe("End-of-day reminders");
    click("Finish");
    expect(finished[0]).toMatchObject({ endpoint: "http://localhost:1240", model: '<img src=x onerror="alert(1)">' });
  });

  it("a failed test shows its text; editing the endpoint after a good test warns again", async () => {
    const bridge = new FakeBridge()
      .fail("ai_health", "ai_health: missing field `endpoint`")
      .answer("ai_health", { connected: true, models: [] });
    shown({ bridge });
    toConnect();
    click("Test Connection");
    await flush();
    expect(screen.getByText("ai_health: missing field `endpoint`")).toBeTruthy();
    click("Test Connection");
    await flush();
    expect(screen.queryByText("ai_health: missing field `endpoint`")).toBeNull();
    fireEvent.input(screen.getByDisplayValue("http://localhost:1234"), { target: { value: "http://localhost:1" } });
    expect(screen.queryByText("● Connected")).toBeNull();
    click("Next →");
    expect(document.querySelector(".warning-modal")).toBeTruthy();
    click("Go back & test");
    expect(heading()).toBe("Connect & pick a model");
    click("Next →");
    click("Continue anyway");
    expect(heading()).toBe("End-of-day reminders");
  });

  it("Test Connection waits disabled with its progress text; a failure shows beside the panel", async () => {
    const bridge = new FakeBridge();
    shown({ bridge });
    toConnect();
    click("Test Connection");
    const test = buttonNamed("Testing…");
    expect(test.disabled).toBe(true);
    bridge.rejectPending("ai_health", "ai_health: decode");
    await flush();
    expect(buttonNamed("Test Connection").disabled).toBe(false);
    // In the user's words, the backend's as the detail.
    expect(document.querySelector(".ai-connection .settings-err")?.textContent).toBe(
      "Couldn't test the connection. ai_health: decode",
    );
    expect(document.querySelector(".ai-connection .note-detail")?.textContent).toBe("ai_health: decode");
  });

  it("Download ↗ that cannot open shows the address for 6 s", async () => {
    const { bridge, tick } = shown();
    bridge.openFails = true;
    toConnect();
    fireEvent.click(buttons("Download ↗")[0]);
    await flush();
    expect(bridge.opened).toEqual(["https://lmstudio.ai/"]);
    expect(document.querySelector(".model-guide-failed")?.textContent).toBe(
      "Could not open browser. Visit manually: https://lmstudio.ai/",
    );
    tick(5999);
    expect(document.querySelector(".model-guide-failed")).toBeTruthy();
    tick(1);
    expect(document.querySelector(".model-guide-failed")).toBeNull();
  });
});

describe("the reminder step", () => {
  const toReminder = () => {
    click("Next →");
    click("Next →");
    click("Next →");
    click("Continue anyway");
  };
  const toggle = () => document.querySelector<HTMLInputElement>(".switch-row input")!;
  const preset = (name: string) => buttonNamed(name);

  it("keeps the time and the presets disabled while off; a preset sets its time", () => {
    const { finished } = shown();
    toReminder();
    expect(preset("5:00 PM").disabled).toBe(true);
    expect(document.querySelector<HTMLInputElement>("input[type=time]")!.disabled).toBe(true);
    fireEvent.click(toggle());
    fireEvent.click(preset("5:00 PM"));
    expect(document.querySelector<HTMLInputElement>("input[type=time]")!.value).toBe("17:00");
    click("Finish");
    expect(finished[0].reminder).toEqual({ enabled: true, time: "17:00" });
  });

  it.each([
    [false, true],
    [true, false],
  ])("switching on with the shell granting %s shows the warning: %s", async (granted, warned) => {
    const bridge = new FakeBridge();
    bridge.requestAnswer = "fail";
    bridge.shellGranted = granted;
    shown({ bridge });
    toReminder();
    fireEvent.click(toggle());
    await flush();
    expect(bridge.permissionRequests).toBe(1);
    expect(screen.queryByText(/Notifications are off/) !== null).toBe(warned);
    // Off: the warning goes, nothing more is asked.
    fireEvent.click(toggle());
    await flush();
    expect(bridge.permissionRequests).toBe(1);
    expect(screen.queryByText(/Notifications are off/)).toBeNull();
  });
});

describe("the permission step (not on Windows)", () => {
  it("polls every 1.5 s, moves on 700 ms after the grant, and again on coming back", async () => {
    const bridge = new FakeBridge();
    const { tick } = shown({ windows: false, bridge });
    click("Next →");
    click("Next →");
    click("Next →");
    click("Continue anyway");
    expect(heading()).toBe("Grant Accessibility permission");
    expect(bridge.pendingCount("ax_permission")).toBe(1);
    bridge.resolvePending("ax_permission", false);
    await flush();
    tick(1499);
    expect(bridge.pendingCount("ax_permission")).toBe(0);
    tick(1);
    expect(bridge.pendingCount("ax_permission")).toBe(1);
    bridge.resolvePending("ax_permission", true);
    await flush();
    expect(screen.getByText("Permission granted ✓")).toBeTruthy();
    expect(buttonNamed("Read from WhatsApp")).toBeTruthy();
    tick(699);
    expect(heading()).toBe("Grant Accessibility permission");
    tick(1);
    expect(heading()).toBe("End-of-day reminders");
    // Seen once, never asked again.
    tick(10_000);
    expect(bridge.pendingCount("ax_permission")).toBe(0);
    fireEvent.click(railStep(3));
    tick(700);
    expect(heading()).toBe("End-of-day reminders");
  });

  it("stops polling when the step changes; Skip moves on", async () => {
    const bridge = new FakeBridge().answer("ax_permission", false, true);
    const { tick } = shown({ windows: false, bridge });
    click("Next →");
    click("Next →");
    click("Next →");
    click("Continue anyway");
    click("Skip, do this later");
    expect(heading()).toBe("End-of-day reminders");
    const asked = bridge.callsOf("ax_permission").length;
    tick(6000);
    expect(bridge.callsOf("ax_permission")).toHaveLength(asked);
  });
});

describe("a refused finish", () => {
  const TAKEN = "that shortcut is unavailable (already in use)";

  // The main view's part: each finish is answered with the next refusal,
  // or taken when none is left.
  function refusing(refusals: string[], language = "auto") {
    const bridge = new FakeBridge();
    const finished: Config[] = [];
    function Owner() {
      const [error, setError] = useState<string | null>(null);
      return (
        <ClockContext.Provider value={new ManualClock()}>
          <OnboardingView
            bridge={bridge}
            config={{ ...defaultConfigFor(true), language }}
            finishError={error}
            finish={(c) => {
              finished.push(c);
              setError(refusals.shift() ?? null);
            }}
            isWindows
          />
        </ClockContext.Provider>
      );
    }
    render(<Owner />);
    for (let i = 0; i < 3; i++) click(translate(language, "onboard.next"));
    click(translate(language, "onboard.connect.untested.continue"));
    return { bridge, finished };
  }
  const alertText = () => document.querySelector(".onboard-finish-problem [role=alert]")?.textContent;
  const hotkeyButtons = () => [...document.querySelectorAll<HTMLButtonElement>(".onboard-finish-problem .hotkey-btn")];

  it("for a taken hotkey says so in the user's language and offers both hotkeys, captured and rebound as in the settings", async () => {
    const { bridge, finished } = refusing([TAKEN], "de");
    click("Finish");
    expect(alertText()).toBe(
      `Dieses Tastenkürzel ist nicht nutzbar. Wählen Sie ein anderes. ${TAKEN}`,
    );
    expect(hotkeyButtons().map((b) => b.textContent)).toEqual(["Ctrl+Alt+A", "Alt+R"]);
    // The other one is taken too: said once, in place of the finish's
    // refusal, never beside the field as well.
    const alerts = () => [...document.querySelectorAll(".onboard-finish-problem [role=alert]")].map((a) => a.textContent);
    bridge.fail("rebind_hotkey", "that shortcut is unavailable (held by another program)");
    fireEvent.click(hotkeyButtons()[0]);
    fireEvent.keyDown(hotkeyButtons()[0], { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    await flush();
    expect(alerts()).toEqual([
      "Dieses Tastenkürzel ist nicht nutzbar. Wählen Sie ein anderes. that shortcut is unavailable (held by another program)",
    ]);
    bridge.answer("rebind_hotkey", null);
    fireEvent.click(hotkeyButtons()[0]);
    fireEvent.keyDown(hotkeyButtons()[0], { key: "j", code: "KeyJ", ctrlKey: true, shiftKey: true });
    await flush();
    expect(hotkeyButtons()[0].textContent).toBe("Ctrl+Shift+J");
    // Accepted: no refusal is left, though the finish has not run again.
    expect(alerts()).toEqual([]);
    expect(bridge.callsOf("rebind_hotkey").map((c) => c.args)).toEqual([
      { hotkey: { mods: ["alt", "ctrl"], code: "KeyK" } },
      { hotkey: { mods: ["ctrl", "shift"], code: "KeyJ" } },
    ]);
    expect(document.querySelector("label:has(.hotkey-btn) + .settings-err")).toBeNull();
    click("Finish");
    expect(finished.map((c) => c.hotkey)).toEqual([
      { mods: ["ctrl", "alt"], code: "KeyA" },
      { mods: ["ctrl", "shift"], code: "KeyJ" },
    ]);
    expect(document.querySelector(".onboard-finish-problem")).toBeNull();
  });

  it("for any other failure says the setup was not saved, with the backend's words, and offers no hotkeys", () => {
    refusing(["config write failed: disk full"]);
    click("Finish");
    expect(alertText()).toBe("Setup wasn't saved. Press Finish again. config write failed: disk full");
    expect(hotkeyButtons()).toEqual([]);
    // Only on the last step, where Finish is.
    click("Back");
    expect(document.querySelector(".onboard-finish-problem")).toBeNull();
  });
});
