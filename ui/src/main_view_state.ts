// The main window's model: which configuration it holds, what it knows of
// the platform, and the transitions that move it; the component only
// renders this state and calls the controller.

import type { Bridge, Unlisten } from "./bridge";
import {
  errorText,
  fallbackConfig,
  loadConfig,
  saveConfig,
  type Config,
  type Theme,
  type WindowsAnswer,
} from "./config";
import { windowsAnswer } from "./platform";
import { applyTheme } from "./theme";
import { ViewStore } from "./view_store";

export interface MainState {
  config: Config | null;
  windows: WindowsAnswer;
  finishError: string | null;
}

export const INITIAL_MAIN_STATE: MainState = { config: null, windows: "pending", finishError: null };

export type MainEvent =
  | { type: "windows"; answer: Exclude<WindowsAnswer, "pending"> }
  | { type: "loaded"; config: Config }
  | { type: "loadFailed" }
  | { type: "finishStarted" }
  | { type: "finishFailed"; error: string }
  | { type: "finished"; config: Config };

export function mainTransition(state: MainState, event: MainEvent): MainState {
  switch (event.type) {
    case "windows":
      return { ...state, windows: event.answer };
    case "loaded":
      return { ...state, config: event.config };
    case "loadFailed":
      // The last good configuration stays; with none, the defaults.
      return state.config ? state : { ...state, config: fallbackConfig(state.windows) };
    case "finishStarted":
      return { ...state, finishError: null };
    case "finishFailed":
      return { ...state, finishError: event.error };
    case "finished":
      return { ...state, config: event.config };
  }
}

export type MainScreen = "waiting" | "onboarding" | "popup";

export function mainScreen(state: MainState): MainScreen {
  if (state.config === null || state.windows === "pending") return "waiting";
  return state.config.onboarded ? "popup" : "onboarding";
}

// The flag the views render with: a failed question counts as not Windows.
export function isWindowsFlag(state: MainState): boolean {
  return state.windows === true;
}

export class MainController extends ViewStore<MainState> {

  readonly #bridge: Bridge;
  readonly #setTheme: (theme: Theme) => void;
  constructor(
    bridge: Bridge,
    setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
  ) {
    super(INITIAL_MAIN_STATE);
    this.#bridge = bridge;
    this.#setTheme = setTheme;
  }


  #apply(event: MainEvent): void {
    if (!this.alive) return;
    this.current = mainTransition(this.current, event);
    this.notify();
  }

  // When first shown: ask the platform, load, and reload on every
  // "popup-shown" to this window and every "config-changed".
  start(): Unlisten {
    this.alive = true;
    void windowsAnswer(this.#bridge).then((answer) => this.#apply({ type: "windows", answer }));
    void this.reload();
    void this.#bridge.listenHere("popup-shown", () => void this.reload()).then(this.keep);
    void this.#bridge.listen("config-changed", () => void this.reload()).then(this.keep);
    return () => this.stop();
  }

  stop(): void {
    this.stopListening();
  }

  async reload(): Promise<void> {
    try {
      const config = await loadConfig(this.#bridge);
      if (!this.alive) return;
      this.#apply({ type: "loaded", config });
      this.#setTheme(config.theme);
    } catch {
      if (!this.alive) return;
      const had = this.current.config !== null;
      this.#apply({ type: "loadFailed" });
      if (!had && this.current.config) this.#setTheme(this.current.config.theme);
    }
  }

  // Saves the onboarding's working copy as onboarded. A failed save leaves
  // everything but the error text as it was.
  async finish(workingCopy: Config): Promise<void> {
    this.#apply({ type: "finishStarted" });
    const saved: Config = { ...workingCopy, onboarded: true };
    try {
      await saveConfig(this.#bridge, saved);
    } catch (error) {
      this.#apply({ type: "finishFailed", error: errorText(error) });
      return;
    }
    if (!this.alive) return;
    this.#apply({ type: "finished", config: saved });
    await this.#bridge.emit("config-changed");
    await this.#bridge.invoke("close_reminder").catch(() => undefined);
  }
}
