// Words the backend's daily reminder and its purge of old items in the
// user's language: the first as the program's toast, the second as a page
// notification. Only the main window's page runs it, so each event gives
// one notification although every window receives it.
import type { Bridge, Unlisten } from "./bridge";
import { loadConfig } from "./config";
import { fill, translate } from "./i18n";
import type { TextKey } from "./locales";
import type { MainScreen } from "./main_view_state";
import { ensureNotificationPermission, showWebNotification } from "./notification_permission";

export const PRODUCT_NAME = "Talvex";

function counted(language: string, one: TextKey, other: TextKey, count: number): string {
  return count === 1 ? translate(language, one) : fill(translate(language, other), "{n}", String(count));
}

export function pendingToast(language: string, count: number): { title: string; body: string; viewLabel: string } {
  return {
    title: counted(language, "notify.pending.one", "notify.pending.other", count),
    body: translate(language, "notify.pending.body"),
    viewLabel: translate(language, "notify.view"),
  };
}

export function removedBody(language: string, count: number): string {
  return counted(language, "notify.removed.one", "notify.removed.other", count);
}

function countOf(payload: unknown): number | null {
  const count = (payload as { count?: unknown } | null)?.count;
  return Number.isInteger(count) && (count as number) >= 0 ? (count as number) : null;
}

export class ReminderNotificationBridge {
  // Answered while the popup shows; until the main window knows whether it
  // shows the popup or the onboarding, events wait for that answer.
  #screen: MainScreen = "waiting";
  #waiting: (() => void)[] = [];
  #unlisteners: Unlisten[] = [];
  #alive = false;

  readonly #bridge: Bridge;
  readonly #warn: (...args: unknown[]) => void;
  constructor(
    bridge: Bridge,
    warn: (...args: unknown[]) => void = (...args) => console.warn(...args),
  ) {
    this.#bridge = bridge;
    this.#warn = warn;
  }

  // Registers both listeners before anything is awaited: the shell holds
  // events for a page that is still loading, and the notifier records the
  // day as done once it has emitted, so a later listener would miss it.
  start(): Unlisten {
    this.#alive = true;
    const on = (event: string, handle: (count: number) => Promise<void>) =>
      void this.#bridge
        .listen(event, (payload) => {
          const count = countOf(payload);
          if (count !== null) this.#when(() => void handle(count).catch(() => undefined));
        })
        .then((unlisten) => (this.#alive ? this.#unlisteners.push(unlisten) : unlisten()));
    on("reminder-notify", (count) => this.#notify(count));
    on("reminder-auto-dismissed", (count) => this.#removed(count));
    return () => {
      this.#alive = false;
      this.#waiting = [];
      for (const unlisten of this.#unlisteners.splice(0)) unlisten();
    };
  }

  // Each time the popup appears it asks for the notification permission
  // once, where reminders are on and the platform needs it.
  setScreen(screen: MainScreen): void {
    if (screen === this.#screen) return;
    this.#screen = screen;
    if (screen === "popup") {
      void loadConfig(this.#bridge)
        .then((config) => config.reminder.enabled && ensureNotificationPermission(this.#bridge))
        .catch(() => undefined);
    }
    if (screen !== "waiting") for (const run of this.#waiting.splice(0)) if (screen === "popup") run();
  }

  #when(run: () => void): void {
    if (!this.#alive) return;
    if (this.#screen === "popup") run();
    else if (this.#screen === "waiting") this.#waiting.push(run);
  }

  async #allowedLanguage(): Promise<string | null> {
    const allowed = await ensureNotificationPermission(this.#bridge).catch(() => false);
    if (!allowed) return null;
    return loadConfig(this.#bridge).then(
      (config) => config.language,
      () => "auto",
    );
  }

  async #notify(count: number): Promise<void> {
    const language = await this.#allowedLanguage();
    if (language === null) return;
    try {
      await this.#bridge.invoke("notify_reminder", pendingToast(language, count));
    } catch (error) {
      this.#warn("[notify] show failed:", error);
    }
  }

  async #removed(count: number): Promise<void> {
    const language = await this.#allowedLanguage();
    if (language !== null) showWebNotification(this.#bridge, PRODUCT_NAME, removedBody(language, count));
  }
}
