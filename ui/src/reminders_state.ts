// The reminders window's model: the due items of the last load, the tab,
// and the commands each row sends. The component renders this state.
import type { Bridge, Unlisten } from "./bridge";
import { errorText, loadConfig, type Theme } from "./config";
import { translate } from "./i18n";
import { readItems, type ActionItem, type Tab } from "./reminders";
import { applyTheme } from "./theme";
import { ViewStore } from "./view_store";

export interface RemindersState {
  items: ActionItem[];
  status: "loading" | "ready" | "error";
  // Why the last load failed, as the backend or the check said it.
  loadError: string | null;
  enabled: boolean;
  language: string;
  openError: string | null;
  // The error text of the last failed complete, defer or dismiss: the
  // change may not be saved, so the user is told before the reload.
  notice: string | null;
  // The error of the backend's last save of the items, whoever saved (a
  // row action, a detection, the daily purge); null once a save succeeded.
  saveError: string | null;
  tab: Tab;
}

export const INITIAL_REMINDERS_STATE: RemindersState = {
  items: [],
  status: "loading",
  loadError: null,
  enabled: true,
  language: "auto",
  openError: null,
  notice: null,
  saveError: null,
  tab: "all",
};

export type RowAction = "complete" | "defer" | "dismiss";

const ACTION_COMMAND: Readonly<Record<RowAction, string>> = {
  complete: "complete_reminder",
  defer: "defer_reminder",
  dismiss: "dismiss_reminder",
};

export class RemindersController extends ViewStore<RemindersState> {
  readonly #bridge: Bridge;
  readonly #setTheme: (theme: Theme) => void;
  constructor(
    bridge: Bridge,
    setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
  ) {
    super(INITIAL_REMINDERS_STATE);
    this.#bridge = bridge;
    this.#setTheme = setTheme;
  }

  #set(change: Partial<RemindersState>): void {
    if (!this.alive) return;
    this.current = { ...this.current, ...change };
    this.notify();
  }

  start(): Unlisten {
    this.alive = true;
    void this.load();
    // A new showing starts without the last one's notice.
    void this.#bridge
      .listenHere("reminder-shown", () => {
        this.#set({ notice: null });
        void this.load();
      })
      .then(this.keep);
    for (const event of ["action-items-changed", "config-changed"]) {
      void this.#bridge.listen(event, () => void this.load()).then(this.keep);
    }
    return () => this.stopListening();
  }

  // Loads are not serialised: the answer that arrives last wins. The list
  // and the configuration are applied each on its own, so a list that
  // cannot be had still leaves the window in the user's language; what
  // failed keeps the value of the last good load.
  async load(): Promise<void> {
    this.#set({ openError: null });
    void this.#loadSaveError();
    const [list, config] = await Promise.allSettled([
      this.#bridge.invoke("list_reminders").then((answer) => {
        const items = readItems(answer);
        if (items === null) throw new Error("invalid reminder list from backend");
        return items;
      }),
      loadConfig(this.#bridge),
    ]);
    if (config.status === "fulfilled") {
      this.#set({ enabled: config.value.reminder.enabled, language: config.value.language });
      if (this.alive) this.#setTheme(config.value.theme);
    }
    if (list.status === "fulfilled") this.#set({ items: list.value });
    const failed = [list, config].find((r) => r.status === "rejected");
    this.#set(
      failed === undefined
        ? { status: "ready", loadError: null }
        : { status: "error", loadError: errorText((failed as PromiseRejectedResult).reason) },
    );
  }

  // Apart from the list: a backend that cannot answer it shows nothing.
  async #loadSaveError(): Promise<void> {
    try {
      const answer = await this.#bridge.invoke("reminder_save_error");
      this.#set({ saveError: typeof answer === "string" ? answer : null });
    } catch {
      // Nothing to show.
    }
  }

  selectTab(tab: Tab): void {
    this.#set({ tab });
  }

  async act(action: RowAction, id: number): Promise<void> {
    this.#set({ notice: null });
    let answer: unknown;
    try {
      answer = await this.#bridge.invoke(ACTION_COMMAND[action], { id });
    } catch (error) {
      this.#set({ notice: errorText(error) });
      void this.load();
      return;
    }
    const items = this.current.items;
    if (action !== "defer") {
      this.#set({ items: items.filter((i) => i.id !== id) });
    } else if (typeof answer === "number") {
      const count = answer;
      this.#set({ items: items.map((i) => (i.id === id ? { ...i, deferredCount: count } : i)) });
    }
  }

  async openConversation(source: string): Promise<void> {
    try {
      await this.#bridge.invoke("open_conversation", { source });
      this.#set({ openError: null });
    } catch {
      this.#set({ openError: translate(this.current.language, "reminder.open.failed") });
    }
  }

  openSettings(): void {
    void this.#bridge.invoke("open_settings").catch(() => undefined);
  }
}
