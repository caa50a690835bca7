// The popup's state and the operations the components call on it. The
// rules live with their jobs: showings, the source and reads in
// `source_reading`, the language-model runs in `model_runs`, insertion,
// keys and the window in `insertion_and_keys`; they share one
// `PopupSession`, made here. The components only render `state` and call
// the operations here.

import type { Bridge, Unlisten } from "../bridge";
import { errorText, loadConfig, type Config, type Theme } from "../config";
import { translate } from "../i18n";
import type { TextKey } from "../locales";
import { isWindowsCached } from "../platform";
import { applyTheme } from "../theme";
import { ViewStore } from "../view_store";
import { derive } from "./derived";
import { InsertionAndKeys, type KeyPress, type PointerPress } from "./insertion_and_keys";
import { ModelRuns } from "./model_runs";
import { COMPOSER_ACTIONS } from "./outputs";
import type { PopupSession } from "./popup_session";
import { INITIAL_POPUP_STATE, type Action, type PopupState } from "./popup_state";
import { pageScheduler, type Scheduler } from "./scheduler";
import { SourceReading } from "./source_reading";
import type { ChannelInfo } from "./sources";

export class PopupController extends ViewStore<PopupState> {
  // Kept outside what is drawn.
  #currentGeneration = 0;
  readonly #runs: ModelRuns;
  readonly #reading: SourceReading;
  readonly #keys: InsertionAndKeys;

  readonly #bridge: Bridge;
  readonly #setTheme: (theme: Theme) => void;
  constructor(
    bridge: Bridge,
    scheduler: Scheduler = pageScheduler,
    setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
  ) {
    super(INITIAL_POPUP_STATE);
    this.#bridge = bridge;
    this.#setTheme = setTheme;
    const controller = this;
    const session: PopupSession = {
      bridge,
      scheduler,
      get state() {
        return controller.current;
      },
      get generation() {
        return controller.#currentGeneration;
      },
      set generation(g: number) {
        controller.#currentGeneration = g;
      },
      set: (patch) => this.#set(patch),
      t: (key) => this.#t(key),
      channelById: (id) => this.channelById(id),
    };
    this.#runs = new ModelRuns(session);
    this.#reading = new SourceReading(session, this.#runs);
    this.#keys = new InsertionAndKeys(session, this.#runs, () => this.#reading.showsEarlierOutputs);
  }

  get generation(): number {
    return this.#currentGeneration;
  }

  #set(patch: Partial<PopupState>): void {
    if (!this.alive) return;
    const before = this.current;
    this.current = { ...before, ...patch };
    this.notify();
    if (before.activeSource !== this.current.activeSource || before.channelList !== this.current.channelList) {
      void this.#keys.checkAxPermission();
    }
  }

  #t(key: TextKey): string {
    return translate(this.current.language, key);
  }

  start(): Unlisten {
    this.alive = true;
    void this.loadChannels();
    void isWindowsCached(this.#bridge).then((isWindows) => this.#set({ isWindows }));
    void this.#reloadConfig();
    void this.#bridge.listenHere("popup-shown", (payload) => void this.#handleShow(payload)).then(this.keep);
    void this.#bridge.listenHere("popup-shown", () => void this.#reloadConfig()).then(this.keep);
    void this.#bridge.listen("config-changed", () => void this.#reloadConfig()).then(this.keep);
    this.keep(this.#bridge.onFocusChange((focused) => this.focusChanged(focused)));
    return () => this.stop();
  }

  // Asked when the view starts, and again by the picker's Retry when the
  // list could not be had.
  async loadChannels(): Promise<void> {
    try {
      const list = await this.#bridge.invoke<unknown>("list_channels");
      this.#set({ channelList: Array.isArray(list) ? (list as ChannelInfo[]) : [], channelsLoaded: true, channelsError: null });
    } catch (error) {
      this.#set({ channelsLoaded: true, channelsError: errorText(error) });
    }
  }

  stop(): void {
    this.stopListening();
    this.#runs.stop();
  }

  async #reloadConfig(): Promise<void> {
    let config: Config;
    try {
      config = await loadConfig(this.#bridge);
    } catch {
      return;
    }
    if (!this.alive) return;
    this.#set({ endpoint: config.endpoint, model: config.model, language: config.language });
    this.#setTheme(config.theme);
  }

  // ---- showings, the source and reading

  #handleShow(payload: unknown): Promise<void> {
    if (!this.alive) return Promise.resolve();
    return this.#reading.handleShow(payload);
  }

  // Drops the read and every output and makes whatever runs stale.
  freshReset(): void {
    this.#reading.freshReset();
  }

  channelById(id: string | null): ChannelInfo | null {
    return this.current.channelList.find((c) => c.id === id) ?? null;
  }

  pickSource(id: string): Promise<void> {
    return this.#reading.pickSource(id);
  }

  readSource(id: string | null = this.current.activeSource): Promise<void> {
    return this.#reading.readSource(id);
  }

  // ---- the language-model runs

  runAction(action: Action, afterRead = false): Promise<void> {
    return this.#runs.runAction(action, afterRead);
  }

  requestVerdict(reply: string, g: number): Promise<void> {
    return this.#runs.requestVerdict(reply, g);
  }

  // ---- the output actions

  draft(): void {
    if (derive(this.current).userNotAddressed) this.#set({ confirmingDraft: true });
    else void this.runAction("draft");
  }

  confirmDraft(go: boolean): void {
    this.#set({ confirmingDraft: false });
    if (go) void this.runAction("draft");
  }

  selectAction(action: "summarize" | "rewrite"): void {
    this.#set({ selectedAction: action, notice: null });
    if (!COMPOSER_ACTIONS.includes(action)) void this.runAction(action);
  }

  setTone(text: string): void {
    this.#set({ toneInput: text });
  }

  commitDraftTab(i: number): void {
    this.#runs.commitDraftTab(i);
  }

  regenerate(): void {
    if (this.current.lastRun !== null) void this.runAction(this.current.lastRun);
  }

  retryAnalysis(): void {
    void this.runAction("evaluate");
  }

  // The stop button: only the backend's generation moves, so the run ends
  // as a finished one with its text so far.
  stopGeneration(): void {
    const undo = this.#runs.userStopped();
    void this.#bridge.invoke("cancel_generation").catch(() => undo());
  }

  // ---- insertion, keys and the window

  insertReply(): Promise<void> {
    return this.#keys.insertReply();
  }

  hidePopup(): void {
    this.#keys.hidePopup();
  }

  openSettings(): void {
    void this.#bridge.invoke("open_settings").catch(() => undefined);
  }

  openAccessibilitySettings(): void {
    void this.#bridge.invoke("open_accessibility_settings").catch(() => undefined);
  }

  // Gives whether the key's default action must be suppressed.
  handleKey(k: KeyPress): boolean {
    return this.#keys.handleKey(k);
  }

  pointerDown(p: PointerPress): void {
    this.#keys.pointerDown(p);
  }

  focusChanged(focused: boolean): void {
    this.#keys.focusChanged(focused);
  }
}
