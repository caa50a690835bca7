// The settings window's model: the working copy of the configuration, the
// last connection test, the error line, and every command the view sends.
// The component renders this state and calls these operations.
import type { Bridge, Unlisten } from "./bridge";
import { systemClock, type Cancel, type Clock } from "./clock";
import {
  DEFAULT_CONFIG,
  defaultConfigFor,
  errorText,
  fallbackConfig,
  loadConfig,
  saveConfig,
  type Config,
  type Hotkey,
  type Theme,
  type WindowsAnswer,
} from "./config";
import { rebindHotkey, type HotkeyField } from "./hotkey_capture";
import { editConnection, modelAfterTest, readHealth, type BackendHealth, type ConnectionField } from "./connection";
import { notificationPermissionGranted, notificationsAllowed, requestNotificationPermission } from "./notification_permission";
import type { TextKey } from "./locales";
import { isWindowsCached, windowsAnswer } from "./platform";
import { applyTheme } from "./theme";
import { ViewStore } from "./view_store";

export type { HotkeyField };

// Where the error line shows: beside the field it is about, or in the
// footer for what belongs to no field (a failed load, a failed write).
export type ErrorPlace = "connection" | "endpoint" | HotkeyField | "reminderTime" | "reminders" | "page";

// How long "Done" shows its confirmation before the window hides, and how
// long the confirmation stays where the window stays open.
export const DONE_HIDE_MS = 800;
export const SAVED_MS = 2000;

// Which field a refused save is about, by the text the backend refused it
// with; a hotkey text goes to the field whose own rebind last failed.
const ENDPOINT_REFUSED = "endpoint must be localhost";
const HOTKEY_REFUSED = /^(that shortcut is unavailable|unknown modifier:|unknown key:)/;

export function placeOfSaveError(text: string, lastRefusedHotkey: HotkeyField | null, otherwise: ErrorPlace): ErrorPlace {
  if (text.startsWith(ENDPOINT_REFUSED)) return "endpoint";
  if (text.startsWith("invalid reminder time")) return "reminderTime";
  if (HOTKEY_REFUSED.test(text)) return lastRefusedHotkey ?? "hotkey";
  return otherwise;
}

// The text in the user's language for a refusal the backend words in
// English, shown with the backend's own words as the detail; null for a
// refusal that has none.
export function refusalKey(text: string): TextKey | null {
  if (text.startsWith(ENDPOINT_REFUSED)) return "set.endpointLocal";
  if (HOTKEY_REFUSED.test(text)) return "set.hotkeyRefused";
  return null;
}

export interface SettingsState {
  config: Config;
  health: BackendHealth | null;
  error: string | null;
  errorPlace: ErrorPlace;
  // The error is a refused save: the view says so before the backend's words.
  saveRefused: boolean;
  // A connection test is waiting for its answer.
  testing: boolean;
  // The last save succeeded a moment ago.
  saved: boolean;
  // The error line shows the failure of the last load, with a retry.
  retry: boolean;
  loaded: boolean;
  // The text of the last load's failure; none after a load that answered.
  loadFailure: string | null;
  windows: boolean;
  notifications: boolean | null;
  focusRequest: string | null;
}

export const INITIAL_SETTINGS: SettingsState = {
  config: structuredClone(DEFAULT_CONFIG) as Config,
  health: null,
  error: null,
  errorPlace: "page",
  saveRefused: false,
  testing: false,
  saved: false,
  retry: false,
  loaded: false,
  loadFailure: null,
  windows: false,
  notifications: null,
  focusRequest: null,
};

export class SettingsController extends ViewStore<SettingsState> {
  #windowsSoFar: WindowsAnswer = "pending";
  #lastRefusedHotkey: HotkeyField | null = null;
  #unsave: Cancel = () => undefined;

  readonly #bridge: Bridge;
  readonly #setTheme: (theme: Theme) => void;
  readonly #clock: Clock;
  constructor(
    bridge: Bridge,
    setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
    clock: Clock = systemClock,
  ) {
    super(INITIAL_SETTINGS);
    this.#bridge = bridge;
    this.#setTheme = setTheme;
    this.#clock = clock;
  }

  #update(change: Partial<SettingsState>): void {
    this.current = { ...this.current, ...change };
    this.notify();
  }

  #fail(error: unknown, place: ErrorPlace, saveRefused = false): void {
    this.#update({ error: errorText(error), errorPlace: place, retry: false, saveRefused });
  }

  // A refused save: beside the field the refusal names.
  #failSave(error: unknown, otherwise: ErrorPlace): void {
    const text = errorText(error);
    this.#fail(text, placeOfSaveError(text, this.#lastRefusedHotkey, otherwise), true);
  }

  #clearError(): void {
    this.#unsave();
    this.#update({ error: null, retry: false, saved: false });
  }

  #confirmSaved(): void {
    this.#unsave();
    this.#update({ saved: true });
    this.#unsave = this.#clock.after(SAVED_MS, () => this.alive && this.#update({ saved: false }));
  }

  start(): Unlisten {
    this.alive = true;
    void windowsAnswer(this.#bridge).then((answer) => {
      this.#windowsSoFar = answer;
      if (this.alive) this.#update({ windows: answer === true });
    });
    void this.reload();
    void this.#bridge.listenHere("settings-shown", () => void this.reload()).then(this.keep);
    void this.#bridge
      .listenHere("settings-focus", (payload) => {
        if (this.alive && typeof payload === "string") this.#update({ focusRequest: payload });
      })
      .then(this.keep);
    return () => this.stop();
  }

  stop(): void {
    this.stopListening();
    this.#unsave();
  }

  // Every showing starts from the stored configuration; the error line and
  // the last test stay, unless the error was this load's own failure.
  async reload(): Promise<void> {
    try {
      const config = await loadConfig(this.#bridge);
      if (!this.alive) return;
      const clearLoadError = this.current.retry ? { error: null, retry: false } : {};
      this.#update({ config, loaded: true, loadFailure: null, ...clearLoadError });
      this.#setTheme(config.theme);
    } catch (error) {
      if (!this.alive) return;
      const text = errorText(error);
      const first = !this.current.loaded;
      // Never shown before: the defaults of the platform the backend runs on
      // (Windows unless it said otherwise).
      const config = first ? fallbackConfig(this.#windowsSoFar) : this.current.config;
      this.#update({ config, loaded: true, loadFailure: text, error: text, errorPlace: "page", retry: true, saveRefused: false });
    }
  }

  edit<K extends keyof Config>(field: K, value: Config[K]): void {
    if (field === "backend" || field === "endpoint" || field === "model") {
      const next = editConnection(this.current.config, this.current.health, field as ConnectionField, value as string);
      this.#update(next);
      return;
    }
    this.#update({ config: { ...this.current.config, [field]: value } });
    if (field === "theme") this.#setTheme(value as Theme);
  }

  setError(error: string | null, place: ErrorPlace = "page"): void {
    this.#update({ error, errorPlace: place, retry: false, saveRefused: false });
  }

  // The button waits with the test: one test at a time from the view.
  async test(): Promise<void> {
    this.#clearError();
    this.#update({ testing: true });
    try {
      const health = readHealth(await this.#bridge.invoke("ai_health", { endpoint: this.current.config.endpoint }));
      this.#update({ health, config: modelAfterTest(this.current.config, health) });
    } catch (error) {
      this.#fail(error, "connection");
    } finally {
      this.#update({ testing: false });
    }
  }

  // A captured hotkey is rebound at once; a refused rebind keeps it in the
  // form, so "Done" sends it again.
  async hotkeyCaptured(field: HotkeyField, hotkey: Hotkey): Promise<void> {
    this.#clearError();
    this.#update({ config: { ...this.current.config, [field]: hotkey } });
    try {
      await rebindHotkey(this.#bridge, field, hotkey);
      if (this.#lastRefusedHotkey === field) this.#lastRefusedHotkey = null;
    } catch (error) {
      this.#lastRefusedHotkey = field;
      this.#fail(error, field);
    }
  }

  // Windows, or a granted permission; undetermined when a question fails.
  async #notificationQuestion(): Promise<boolean> {
    const [windows, granted] = await Promise.all([
      isWindowsCached(this.#bridge),
      notificationPermissionGranted(this.#bridge),
    ]);
    return notificationsAllowed(windows, granted);
  }

  async askNotifications(): Promise<void> {
    let allowed: boolean | null;
    try {
      allowed = await this.#notificationQuestion();
    } catch {
      allowed = null;
    }
    if (this.alive) this.#update({ notifications: allowed });
  }

  async setReminderEnabled(enabled: boolean): Promise<void> {
    this.#update({ config: { ...this.current.config, reminder: { ...this.current.config.reminder, enabled } } });
    if (!enabled) return;
    await requestNotificationPermission(this.#bridge).catch(() => undefined);
    try {
      const allowed = await this.#notificationQuestion();
      if (this.alive) this.#update({ notifications: allowed });
    } catch {
      // The last answer stays.
    }
  }

  setReminderTime(time: string): void {
    this.#update({ config: { ...this.current.config, reminder: { ...this.current.config.reminder, time } } });
  }

  // A configuration that could not be read is never written over: the
  // working copy then holds defaults, not the user's settings.
  #refuseAfterFailedLoad(): boolean {
    if (this.current.loadFailure === null) return false;
    this.#update({ error: this.current.loadFailure, errorPlace: "page", retry: true, saveRefused: false });
    return true;
  }

  // The window hides a moment after the save, so that its confirmation is
  // seen.
  async done(): Promise<void> {
    if (this.#refuseAfterFailedLoad()) return;
    this.#clearError();
    const record: Config = { ...this.current.config, onboarded: true };
    try {
      await saveConfig(this.#bridge, record);
    } catch (error) {
      this.#failSave(error, "page");
      return;
    }
    this.#update({ config: record });
    this.#confirmSaved();
    try {
      await this.#bridge.emit("config-changed");
      await new Promise<void>((resolve) => this.#clock.after(DONE_HIDE_MS, resolve));
      await this.#bridge.hideWindow();
    } catch (error) {
      this.#fail(error, "page");
    }
  }

  async openReminders(): Promise<void> {
    if (this.#refuseAfterFailedLoad()) return;
    this.#clearError();
    try {
      await saveConfig(this.#bridge, this.current.config);
    } catch (error) {
      this.#failSave(error, "reminders");
      return;
    }
    this.#confirmSaved();
    try {
      await this.#bridge.emit("config-changed");
      await this.#bridge.invoke("open_reminder");
    } catch (error) {
      this.#fail(error, "reminders");
    }
  }

  // The user's explicit choice: the platform's defaults, not onboarded.
  async reset(): Promise<void> {
    this.#clearError();
    let defaults: Config;
    let saving = false;
    try {
      defaults = defaultConfigFor(await isWindowsCached(this.#bridge));
      saving = true;
      await saveConfig(this.#bridge, defaults);
      saving = false;
      await this.#bridge.emit("config-changed");
      await this.#bridge.hideWindow();
    } catch (error) {
      this.#fail(error, "page", saving);
      return;
    }
    await this.#bridge.invoke("open_onboarding").catch(() => undefined);
    this.#update({ config: defaults, health: null, error: null, retry: false, loadFailure: null });
    this.#setTheme(defaults.theme);
  }

  // The pending focus request, taken once its section is on the page.
  takeFocusRequest(): string | null {
    const request = this.current.focusRequest;
    if (request !== null) this.#update({ focusRequest: null });
    return request;
  }
}
