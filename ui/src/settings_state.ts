// The settings window's model: the working copy of the configuration, the
// last connection test, the error line, and every command the view sends.
// The component renders this state and calls these operations.
import type { Bridge, Unlisten } from "./bridge";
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
import { editConnection, modelAfterTest, readHealth, type BackendHealth, type ConnectionField } from "./connection";
import { notificationPermissionGranted, notificationsAllowed, requestNotificationPermission } from "./notification_permission";
import { isWindowsCached, windowsAnswer } from "./platform";
import { applyTheme } from "./theme";
import { ViewStore } from "./view_store";

export type HotkeyField = "hotkey" | "reminderHotkey";

export const REBIND_COMMAND: Readonly<Record<HotkeyField, string>> = {
  hotkey: "rebind_hotkey",
  reminderHotkey: "rebind_reminder_hotkey",
};

export interface SettingsState {
  config: Config;
  health: BackendHealth | null;
  error: string | null;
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
  retry: false,
  loaded: false,
  loadFailure: null,
  windows: false,
  notifications: null,
  focusRequest: null,
};

export class SettingsController extends ViewStore<SettingsState> {
  private windowsSoFar: WindowsAnswer = "pending";

  constructor(
    private readonly bridge: Bridge,
    private readonly setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
  ) {
    super(INITIAL_SETTINGS);
  }


  private update(change: Partial<SettingsState>): void {
    this.current = { ...this.current, ...change };
    this.notify();
  }

  private fail(error: unknown): void {
    this.update({ error: errorText(error), retry: false });
  }

  start(): Unlisten {
    this.alive = true;
    void windowsAnswer(this.bridge).then((answer) => {
      this.windowsSoFar = answer;
      if (this.alive) this.update({ windows: answer === true });
    });
    void this.reload();
    void this.bridge.listenHere("settings-shown", () => void this.reload()).then(this.keep);
    void this.bridge
      .listenHere("settings-focus", (payload) => {
        if (this.alive && typeof payload === "string") this.update({ focusRequest: payload });
      })
      .then(this.keep);
    return () => this.stop();
  }

  stop(): void {
    this.stopListening();
  }

  // Every showing starts from the stored configuration; the error line and
  // the last test stay, unless the error was this load's own failure.
  async reload(): Promise<void> {
    try {
      const config = await loadConfig(this.bridge);
      if (!this.alive) return;
      const clearLoadError = this.current.retry ? { error: null, retry: false } : {};
      this.update({ config, loaded: true, loadFailure: null, ...clearLoadError });
      this.setTheme(config.theme);
    } catch (error) {
      if (!this.alive) return;
      const text = errorText(error);
      const first = !this.current.loaded;
      // Never shown before: the defaults of the platform the backend runs on
      // (Windows unless it said otherwise).
      const config = first ? fallbackConfig(this.windowsSoFar) : this.current.config;
      this.update({ config, loaded: true, loadFailure: text, error: text, retry: true });
    }
  }

  edit<K extends keyof Config>(field: K, value: Config[K]): void {
    if (field === "backend" || field === "endpoint" || field === "model") {
      const next = editConnection(this.current.config, this.current.health, field as ConnectionField, value as string);
      this.update(next);
      return;
    }
    this.update({ config: { ...this.current.config, [field]: value } });
    if (field === "theme") this.setTheme(value as Theme);
  }

  setError(error: string | null): void {
    this.update({ error, retry: false });
  }

  async test(): Promise<void> {
    this.update({ error: null, retry: false });
    try {
      const health = readHealth(await this.bridge.invoke("ai_health", { endpoint: this.current.config.endpoint }));
      this.update({ health, config: modelAfterTest(this.current.config, health) });
    } catch (error) {
      this.fail(error);
    }
  }

  // A captured hotkey is rebound at once; a refused rebind keeps it in the
  // form, so "Done" sends it again.
  async hotkeyCaptured(field: HotkeyField, hotkey: Hotkey): Promise<void> {
    this.update({ config: { ...this.current.config, [field]: hotkey }, error: null, retry: false });
    try {
      await this.bridge.invoke(REBIND_COMMAND[field], { hotkey });
    } catch (error) {
      this.fail(error);
    }
  }

  // Windows, or a granted permission; undetermined when a question fails.
  private async notificationQuestion(): Promise<boolean> {
    const [windows, granted] = await Promise.all([
      isWindowsCached(this.bridge),
      notificationPermissionGranted(this.bridge),
    ]);
    return notificationsAllowed(windows, granted);
  }

  async askNotifications(): Promise<void> {
    let allowed: boolean | null;
    try {
      allowed = await this.notificationQuestion();
    } catch {
      allowed = null;
    }
    if (this.alive) this.update({ notifications: allowed });
  }

  async setReminderEnabled(enabled: boolean): Promise<void> {
    this.update({ config: { ...this.current.config, reminder: { ...this.current.config.reminder, enabled } } });
    if (!enabled) return;
    await requestNotificationPermission(this.bridge).catch(() => undefined);
    try {
      const allowed = await this.notificationQuestion();
      if (this.alive) this.update({ notifications: allowed });
    } catch {
      // The last answer stays.
    }
  }

  setReminderTime(time: string): void {
    this.update({ config: { ...this.current.config, reminder: { ...this.current.config.reminder, time } } });
  }

  // A configuration that could not be read is never written over: the
  // working copy then holds defaults, not the user's settings.
  private refuseAfterFailedLoad(): boolean {
    if (this.current.loadFailure === null) return false;
    this.update({ error: this.current.loadFailure, retry: true });
    return true;
  }

  async done(): Promise<void> {
    if (this.refuseAfterFailedLoad()) return;
    this.update({ error: null, retry: false });
    try {
      const record: Config = { ...this.current.config, onboarded: true };
      await saveConfig(this.bridge, record);
      this.update({ config: record });
      await this.bridge.emit("config-changed");
      await this.bridge.hideWindow();
    } catch (error) {
      this.fail(error);
    }
  }

  async openReminders(): Promise<void> {
    if (this.refuseAfterFailedLoad()) return;
    this.update({ error: null, retry: false });
    try {
      await saveConfig(this.bridge, this.current.config);
      await this.bridge.emit("config-changed");
      await this.bridge.invoke("open_reminder");
    } catch (error) {
      this.fail(error);
    }
  }

  // The user's explicit choice: the platform's defaults, not onboarded.
  async reset(): Promise<void> {
    let defaults: Config;
    try {
      defaults = defaultConfigFor(await isWindowsCached(this.bridge));
      await saveConfig(this.bridge, defaults);
      await this.bridge.emit("config-changed");
      await this.bridge.hideWindow();
    } catch (error) {
      this.fail(error);
      return;
    }
    await this.bridge.invoke("open_onboarding").catch(() => undefined);
    this.update({ config: defaults, health: null, error: null, retry: false, loadFailure: null });
    this.setTheme(defaults.theme);
  }

  // The pending focus request, taken once its section is on the page.
  takeFocusRequest(): string | null {
    const request = this.current.focusRequest;
    if (request !== null) this.update({ focusRequest: null });
    return request;
  }
}
