// The popup's state and every rule that changes it: showings and their
// modes, the source, reads and full-thread reads, the language-model runs
// with their one-action guard and generations, drafts, verdicts,
// insertion, keys and hiding. The components only render `state` and call
// the operations here.
//
// `currentGeneration` alone decides which stream may still write: every
// piece, publication, result and end checks it. A run that lost its
// generation only gives back what it holds (the guard, the busy flag) and
// writes nothing else.

import type { Bridge, Unlisten } from "../bridge";
import { errorText, loadConfig, type Config, type Theme } from "../config";
import { fill, modelLanguageName, translate } from "../i18n";
import type { TextKey } from "../locales";
import { isWindowsCached } from "../platform";
import { applyTheme } from "../theme";
import {
  addressedParticipants,
  analysisLocale,
  friendlyAiError,
  hasHealthLines,
  keepKnownParticipants,
  overallHealth,
  parseAnalysisRows,
  parseHealth,
  parseIssues,
  parseParticipants,
  participantNames,
  stripProtocolLines,
  userNotAddressed,
  withParticipantsRow,
  type AnalysisRow,
  type HealthRating,
  type IssueLine,
  type ParticipantLine,
} from "./analysis";
import {
  COMPOSER_ACTIONS,
  OUTPUT_LABEL_KEYS,
  canInsertOutput,
  classifyVerdict,
  currentDraftText,
  nextTab,
  splitDraftOptions,
  type DraftOptions,
  type OutputAction,
  type Verdict,
} from "./outputs";
import {
  BLUR_DRAG_GRACE_MS,
  REREAD_FADE_MS,
  SLOW_NOTICE_MS,
  choosePopupMode,
  clipboardNoteKey,
  needsFullRead,
  progressText,
  readScopeFor,
  sourceDisplayName,
  shouldHideOnBlur,
  type ChannelInfo,
  type Coverage,
} from "./sources";
import { ViewStore } from "../view_store";

export type Action = "evaluate" | OutputAction;
export type NoticeKind = "err" | "info" | "conn-err";
export interface Notice {
  kind: NoticeKind;
  text: string;
}

export interface Message {
  author: string;
  time: string;
  text: string;
  is_self?: boolean;
  reactions?: unknown[];
  [key: string]: unknown;
}

// The backend's `ConversationRead` with the number of its messages added.
export interface ReadRecord {
  trusted: boolean;
  pid: number;
  conversation: string | null;
  kind: "dm" | "group" | null;
  scope: string;
  messages: Message[];
  note: string;
  coverage: Coverage;
  currentUser: string | null;
  messageCount: number;
}

export interface InsertResult {
  inserted: boolean;
  copied: boolean;
  note: string;
}

export interface PopupState {
  activeSource: string | null;
  resolving: boolean;
  channelList: ChannelInfo[];
  channelsLoaded: boolean;
  isWindows: boolean | null;
  axPermission: boolean | null;
  endpoint: string;
  model: string;
  language: string;
  currentRead: ReadRecord | null;
  reading: boolean;
  reanalyzing: boolean;
  coverageNote: string | null;
  analysis: string;
  analysisDone: boolean;
  // The last analysis failed: the panel shows why, with a retry.
  analysisError: string | null;
  output: string;
  outputLabelKey: TextKey;
  lastRun: OutputAction | null;
  selectedAction: "summarize" | "rewrite" | null;
  toneInput: string;
  draftOptions: DraftOptions | null;
  selectedTab: number;
  verdict: Verdict | null;
  verdictBusy: boolean;
  busy: boolean;
  streamingTarget: "analysis" | "output" | null;
  slow: boolean;
  notice: Notice | null;
  confirmingDraft: boolean;
  // Drawing only: the analysis area faded out before a re-read, and a
  // count that replays the entrance animation each time it moves.
  analysisFaded: boolean;
  entrance: number;
}

const CLEARED_OUTPUTS = {
  analysis: "",
  analysisError: null,
  output: "",
  verdict: null,
  verdictBusy: false,
  draftOptions: null,
  selectedTab: 0,
  analysisDone: false,
  selectedAction: null,
  toneInput: "",
  lastRun: null,
  confirmingDraft: false,
} satisfies Partial<PopupState>;

export const INITIAL_POPUP_STATE: PopupState = {
  activeSource: null,
  resolving: false,
  channelList: [],
  channelsLoaded: false,
  isWindows: null,
  axPermission: null,
  endpoint: "http://localhost:1234",
  model: "",
  language: "auto",
  currentRead: null,
  reading: false,
  reanalyzing: false,
  coverageNote: null,
  outputLabelKey: "out.reply",
  busy: false,
  streamingTarget: null,
  slow: false,
  notice: null,
  ...CLEARED_OUTPUTS,
  analysisFaded: false,
  entrance: 0,
};

// Frames and timers, so that tests can play them by hand.
export interface Scheduler {
  // Runs `run` at the next animation frame, or at once without frames.
  frame(run: () => void): void;
  // Runs `run` after `ms`; gives the operation that cancels it.
  after(ms: number, run: () => void): () => void;
  now(): number;
}

export const pageScheduler: Scheduler = {
  frame(run) {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => run());
    else run();
  },
  after(ms, run) {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
  now: () => Date.now(),
};

export interface KeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
  shift: boolean;
  // The focus is in a text field, a text area or an editable element.
  editing: boolean;
}

export interface PointerPress {
  primary: boolean;
  // On, or inside, a button, link, text field, text area or select.
  onControl: boolean;
  inDragRegion: boolean;
}

interface Run {
  generation: number | null;
}

const isBlank = (text: string) => text.trim() === "";

function withCount(answer: unknown): ReadRecord {
  const record = answer as ReadRecord;
  const messages = Array.isArray(record.messages) ? record.messages : [];
  return { ...record, messages, messageCount: messages.length };
}

export class PopupController extends ViewStore<PopupState> {

  // Kept outside what is drawn.
  private currentGeneration = 0;
  // The run that holds the one-action guard and the busy flag.
  private actionInFlight: Run | null = null;
  private lastEvaluatedRead: ReadRecord | null = null;
  private slowTimer: { generation: number; cancel: () => void } | null = null;
  private dragStartedAt: number | null = null;
  private handlingShow = false;

  constructor(
    private readonly bridge: Bridge,
    private readonly scheduler: Scheduler = pageScheduler,
    private readonly setTheme: (theme: Theme) => void = (theme) => applyTheme(theme),
  ) {
    super(INITIAL_POPUP_STATE);
  }

  get generation(): number {
    return this.currentGeneration;
  }

  private set(patch: Partial<PopupState>): void {
    if (!this.alive) return;
    const before = this.current;
    this.current = { ...before, ...patch };
    this.notify();
    if (before.activeSource !== this.current.activeSource || before.channelList !== this.current.channelList) {
      void this.checkAxPermission();
    }
  }

  private t(key: TextKey): string {
    return translate(this.current.language, key);
  }

  start(): Unlisten {
    this.alive = true;
    void this.bridge.invoke<unknown>("list_channels").then(
      (list) => this.set({ channelList: Array.isArray(list) ? (list as ChannelInfo[]) : [], channelsLoaded: true }),
      () => this.set({ channelsLoaded: true }),
    );
    void isWindowsCached(this.bridge).then((isWindows) => this.set({ isWindows }));
    void this.reloadConfig();
    void this.bridge.listenHere("popup-shown", (payload) => void this.handleShow(payload)).then(this.keep);
    void this.bridge.listenHere("popup-shown", () => void this.reloadConfig()).then(this.keep);
    void this.bridge.listen("config-changed", () => void this.reloadConfig()).then(this.keep);
    this.keep(this.bridge.onFocusChange((focused) => this.focusChanged(focused)));
    return () => this.stop();
  }

  stop(): void {
    this.stopListening();
    this.slowTimer?.cancel();
    this.slowTimer = null;
  }

  async reloadConfig(): Promise<void> {
    let config: Config;
    try {
      config = await loadConfig(this.bridge);
    } catch {
      return;
    }
    if (!this.alive) return;
    this.set({ endpoint: config.endpoint, model: config.model, language: config.language });
    this.setTheme(config.theme);
  }

  // ---- showings and the source

  async handleShow(payload: unknown): Promise<void> {
    if (this.handlingShow || !this.alive) return;
    this.handlingShow = true;
    try {
      const given = (payload as { trigger?: unknown } | null)?.trigger;
      const trigger = typeof given === "string" ? given : "system";
      let detected: string | null = null;
      try {
        const answer = await this.bridge.invoke<unknown>("get_detected_source");
        detected = typeof answer === "string" ? answer : null;
      } catch {
        detected = null;
      }
      const hasPriorRead = this.current.currentRead !== null;
      const mode = choosePopupMode({ trigger, hasPriorRead, liveSource: detected });
      if (mode === "preserve") {
        this.set({ resolving: false });
        this.replayEntrance();
        return;
      }
      const fade = mode === "fresh-autoread" && hasPriorRead;
      if (mode === "fresh-autoread") this.set({ reanalyzing: true });
      this.replayEntrance();
      if (fade) {
        this.set({ analysisFaded: true });
        await new Promise<void>((resolve) => this.scheduler.after(REREAD_FADE_MS, resolve));
      }
      const resolved = await this.resolveSource(detected);
      if (mode === "fresh-autoread") {
        if (fade) this.set({ analysisFaded: false });
        await this.readSource(resolved);
      }
    } finally {
      this.handlingShow = false;
    }
  }

  private replayEntrance(): void {
    this.set({ entrance: this.current.entrance + 1 });
  }

  private async resolveSource(detected: string | null): Promise<string | null> {
    this.freshReset();
    this.set({ resolving: true });
    try {
      let config: Config | null = null;
      try {
        config = await loadConfig(this.bridge);
      } catch {
        config = null;
      }
      const chosen = detected ?? config?.lastSource ?? null;
      if (chosen !== null) {
        this.set({ activeSource: chosen });
        await this.bridge.invoke("set_last_source", { source: chosen }).catch(() => undefined);
      }
      return chosen;
    } finally {
      this.set({ resolving: false });
    }
  }

  // Drops the read and every output and makes whatever runs stale.
  freshReset(): void {
    this.currentGeneration += 1;
    this.lastEvaluatedRead = null;
    this.cancelSlowTimer();
    this.set({
      currentRead: null,
      ...CLEARED_OUTPUTS,
      notice: null,
      slow: false,
      busy: false,
      streamingTarget: null,
    });
    void this.bridge.invoke("cancel_generation").catch(() => undefined);
  }

  channelById(id: string | null): ChannelInfo | null {
    return this.current.channelList.find((c) => c.id === id) ?? null;
  }

  async pickSource(id: string): Promise<void> {
    this.set({ activeSource: id });
    try {
      await this.bridge.invoke("set_last_source", { source: id });
    } catch (error) {
      this.set({ notice: { kind: "err", text: errorText(error) } });
    }
  }

  // ---- reading

  async readSource(id: string | null = this.current.activeSource): Promise<void> {
    if (id === null) return;
    this.set({ reading: true, notice: null, coverageNote: null });
    try {
      const channel = this.channelById(id);
      let record: ReadRecord;
      try {
        record = withCount(await this.bridge.invoke("read_conversation", { app: id, scope: readScopeFor(channel) }));
      } catch (error) {
        this.set({ reanalyzing: false, notice: { kind: "err", text: errorText(error) } });
        return;
      }
      if (channel?.streamsFull) {
        const full = await this.readFullThread(id, record, true);
        if (full) record = full;
      }
      const patch: Partial<PopupState> = {
        ...CLEARED_OUTPUTS,
        currentRead: record,
        coverageNote: record.note ? record.note : null,
      };
      // Nothing found: one message, the channel's own reason when it gives
      // one (the app is not running), else the general one.
      if (!record.coverage?.found) {
        patch.reanalyzing = false;
        patch.coverageNote = null;
        patch.notice = { kind: "err", text: record.note ? record.note : this.t("note.noThread") };
      }
      if (record.messages.length === 0) patch.reanalyzing = false;
      this.set(patch);
      this.analyseNewRead();
    } finally {
      this.set({ reading: false });
    }
  }

  private async readFullThread(id: string, record: ReadRecord, streamsFull: boolean): Promise<ReadRecord | null> {
    if (!record.coverage || !needsFullRead(record.coverage, streamsFull)) return null;
    let g: number;
    try {
      g = await this.bridge.invoke<number>("begin_generation");
    } catch {
      return null;
    }
    this.currentGeneration = g;
    const progress = this.bridge.channel<{ read: number; total: number | null }>((p) => {
      if (this.currentGeneration === g) this.set({ coverageNote: progressText(p.read, p.total) });
    });
    try {
      const answer = await this.bridge.invoke("read_thread_full", {
        generation: g,
        target: id === "sim" ? "sim" : "slack",
        onProgress: progress,
      });
      return withCount(answer);
    } catch (error) {
      if (this.currentGeneration === g) this.set({ notice: { kind: "err", text: errorText(error) } });
      return null;
    } finally {
      progress.close();
    }
  }

  // Every new read with messages gets one analysis. One turned away by a
  // running action starts when that action gives the guard back.
  private analyseNewRead(): void {
    const read = this.current.currentRead;
    if (read === null || read.messages.length === 0 || read === this.lastEvaluatedRead) return;
    if (this.guardHeld()) return;
    this.lastEvaluatedRead = read;
    void this.runAction("evaluate", true);
  }

  // ---- the language-model runs

  // A run holds the guard while it waits for its generation and while that
  // generation is current; a stale run blocks nobody.
  private guardHeld(): boolean {
    const run = this.actionInFlight;
    return run !== null && (run.generation === null || run.generation === this.currentGeneration);
  }

  private startSlowTimer(generation: number): void {
    this.slowTimer?.cancel();
    const cancel = this.scheduler.after(SLOW_NOTICE_MS, () => {
      if (this.slowTimer?.generation === generation) this.slowTimer = null;
      if (this.currentGeneration === generation) this.set({ slow: true });
    });
    this.slowTimer = { generation, cancel };
  }

  private cancelSlowTimer(generation?: number): void {
    if (this.slowTimer === null) return;
    if (generation !== undefined && this.slowTimer.generation !== generation) return;
    this.slowTimer.cancel();
    this.slowTimer = null;
  }

  // The automatic analysis leaves the notice of the read it follows (a
  // failed full-thread read, no thread found) on screen.
  async runAction(action: Action, afterRead = false): Promise<void> {
    if (this.guardHeld()) return;
    const s = this.current;
    if (s.currentRead === null) {
      this.set({ notice: { kind: "err", text: this.t("note.readFirst") } });
      return;
    }
    const draftText = currentDraftText(s.output, s.draftOptions, s.selectedTab);
    if (action === "rewrite" && isBlank(draftText)) {
      this.set({ notice: { kind: "err", text: this.t("note.draftFirst") } });
      return;
    }
    const target = action === "evaluate" ? "analysis" : "output";
    const input = s.toneInput;
    const run: Run = { generation: null };
    this.actionInFlight = run;

    let g: number;
    try {
      g = await this.bridge.invoke<number>("begin_generation");
    } catch {
      if (this.actionInFlight === run) this.actionInFlight = null;
      return;
    }
    run.generation = g;
    this.currentGeneration = g;
    this.startSlowTimer(g);
    const notice = afterRead ? this.current.notice : null;
    if (target === "analysis") {
      this.set({ busy: true, notice, streamingTarget: target, analysis: "", analysisError: null, reanalyzing: false });
    } else {
      this.set({
        busy: true,
        notice,
        streamingTarget: target,
        output: "",
        verdict: null,
        verdictBusy: false,
        outputLabelKey: OUTPUT_LABEL_KEYS[action as OutputAction] ?? "out.reply",
        lastRun: action as OutputAction,
      });
    }

    let text = "";
    try {
      text = await this.streamAction(action, action === "rewrite" ? draftText : "", input, target, g);
    } catch (error) {
      // A failed analysis is told in its own panel, with a retry; a failed
      // output on the notice line.
      if (this.currentGeneration === g) {
        const shown = friendlyAiError(errorText(error));
        this.set(action === "evaluate" ? { analysisError: shown } : { notice: { kind: "conn-err", text: shown } });
      }
      text = "";
    }

    const held = this.actionInFlight === run;
    if (held) this.actionInFlight = null;
    if (this.currentGeneration === g) {
      this.cancelSlowTimer(g);
      this.set({
        slow: false,
        busy: false,
        streamingTarget: null,
        ...(action === "evaluate" ? { analysisDone: true } : {}),
      });
      if (!isBlank(text)) {
        if (action === "draft") this.draftEnded(text, g);
        else if (action === "rewrite") void this.requestVerdict(text, g);
      }
    } else if (held) {
      // Stale, and nothing newer took the busy flag: give it back.
      this.cancelSlowTimer(g);
      this.set({ slow: false, busy: false, streamingTarget: null });
    }
    this.analyseNewRead();
  }

  private aiArgs(
    generation: number,
    action: string,
    input: string,
    draft: string,
    analysis: string,
    onChunk: unknown,
  ): Record<string, unknown> {
    const s = this.current;
    return {
      generation,
      endpoint: s.endpoint,
      model: s.model,
      action,
      messages: s.currentRead?.messages ?? [],
      scope: s.currentRead?.scope ?? "auto",
      input,
      draft,
      analysis,
      language: modelLanguageName(s.language) ?? "auto",
      currentUser: s.currentRead?.currentUser ?? null,
      onChunk,
    };
  }

  // One `ai_action` call: its pieces gathered in order, the text published
  // to its target at most once per frame, and once more at the end.
  private async streamAction(
    action: Action,
    draft: string,
    input: string,
    target: "analysis" | "output",
    g: number,
  ): Promise<string> {
    let gathered = "";
    let framePending = false;
    let ended = false;
    const publish = () => {
      if (this.currentGeneration === g) this.set(target === "analysis" ? { analysis: gathered } : { output: gathered });
    };
    const chunks = this.bridge.channel<unknown>((piece) => {
      if (this.currentGeneration !== g || typeof piece !== "string") return;
      gathered += piece;
      if (framePending) return;
      framePending = true;
      this.scheduler.frame(() => {
        framePending = false;
        // After the end the last publication has been made, and the draft
        // step may already have replaced the raw text by its first option.
        if (!ended) publish();
      });
    });
    const analysis = action === "evaluate" ? "" : this.current.analysis;
    try {
      await this.bridge.invoke("ai_action", this.aiArgs(g, action, input, draft, analysis, chunks));
    } finally {
      ended = true;
      chunks.close();
      publish();
    }
    return gathered;
  }

  private draftEnded(text: string, g: number): void {
    const options = splitDraftOptions(text);
    if (options === null) return;
    this.set({ draftOptions: options, selectedTab: 0, output: options[0] });
    void this.requestVerdict(options[0], g);
  }

  // Runs beside the guard on the generation it is given, and goes stale
  // with it.
  async requestVerdict(reply: string, g: number): Promise<void> {
    this.set({ verdictBusy: true });
    let gathered = "";
    const chunks = this.bridge.channel<unknown>((piece) => {
      if (this.currentGeneration === g && typeof piece === "string") gathered += piece;
    });
    try {
      await this.bridge.invoke("ai_action", this.aiArgs(g, "verdict", "", reply, this.current.analysis, chunks));
      if (this.currentGeneration === g) this.set({ verdict: classifyVerdict(gathered) });
    } catch {
      // The previous verdict stays.
    } finally {
      chunks.close();
      if (this.currentGeneration === g) this.set({ verdictBusy: false });
    }
  }

  // ---- the output actions

  draft(): void {
    if (derive(this.current).userNotAddressed) this.set({ confirmingDraft: true });
    else void this.runAction("draft");
  }

  confirmDraft(go: boolean): void {
    this.set({ confirmingDraft: false });
    if (go) void this.runAction("draft");
  }

  selectAction(action: "summarize" | "rewrite"): void {
    this.set({ selectedAction: action, notice: null });
    if (!COMPOSER_ACTIONS.includes(action)) void this.runAction(action);
  }

  setTone(text: string): void {
    this.set({ toneInput: text });
  }

  commitDraftTab(i: number): void {
    const options = this.current.draftOptions;
    if (options === null) return;
    this.set({ selectedTab: i, output: options[i] });
    void this.requestVerdict(options[i], this.currentGeneration);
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
    void this.bridge.invoke("cancel_generation").catch(() => undefined);
  }

  // ---- insertion and the window

  async insertReply(): Promise<void> {
    const { output, activeSource: app, currentRead } = this.current;
    if (isBlank(output) || app === null) return;
    this.set({ notice: null });
    try {
      const result = await this.bridge.invoke<InsertResult>("insert_text", {
        app,
        text: output,
        scope: currentRead?.scope ?? "auto",
        group: currentRead?.kind === "group",
      });
      const descriptor = this.channelById(app);
      if (result.inserted) {
        if (!descriptor?.keepsPopupOpen) this.hidePopup();
        else this.set({ notice: { kind: "info", text: fill(this.t("note.inserted"), "{app}", sourceDisplayName(descriptor, app)) } });
      } else if (result.copied) {
        const text = result.note ? result.note : this.t(clipboardNoteKey(this.current.isWindows === true));
        this.set({ notice: { kind: "info", text } });
      } else {
        this.set({ notice: { kind: "err", text: result.note } });
      }
    } catch (error) {
      this.set({ notice: { kind: "err", text: errorText(error) } });
    }
  }

  hidePopup(): void {
    void this.bridge.hideWindow().catch(() => undefined);
  }

  openSettings(): void {
    void this.bridge.invoke("open_settings").catch(() => undefined);
  }

  openAccessibilitySettings(): void {
    void this.bridge.invoke("open_accessibility_settings").catch(() => undefined);
  }

  // Gives whether the key's default action must be suppressed.
  handleKey(k: KeyPress): boolean {
    const s = this.current;
    if (k.key === "Escape") {
      this.hidePopup();
      return false;
    }
    const primary = k.ctrl || k.meta;
    if (primary && k.key === "Enter") {
      // An action that has started but not yet been given its generation
      // counts as running: Ctrl+Enter in the tone field starts a rewrite and
      // must not also insert the text it is about to replace.
      if (canInsertOutput(s.output, s.lastRun) && !s.busy && !this.guardHeld()) void this.insertReply();
      return true;
    }
    if (primary && (k.key === "r" || k.key === "R")) {
      if (s.lastRun !== null && !s.busy) void this.runAction(s.lastRun);
      return true;
    }
    if (k.key === "Tab" && s.lastRun === "draft" && s.draftOptions !== null && !k.editing) {
      this.commitDraftTab(nextTab(s.selectedTab, k.shift ? -1 : 1));
      return true;
    }
    return false;
  }

  pointerDown(p: PointerPress): void {
    if (!p.primary || p.onControl || !p.inDragRegion) return;
    this.dragStartedAt = this.scheduler.now();
    void this.bridge.startDragging().catch(() => undefined);
  }

  focusChanged(focused: boolean): void {
    if (focused) {
      void this.checkAxPermission();
      return;
    }
    if (shouldHideOnBlur(this.dragStartedAt, this.scheduler.now(), BLUR_DRAG_GRACE_MS)) this.hidePopup();
  }

  // Other platforms only: whether the chat app may be read at all.
  private async checkAxPermission(): Promise<void> {
    if (this.current.isWindows !== false) return;
    if (!this.channelById(this.current.activeSource)?.needsAxPermission) return;
    try {
      const answer = await this.bridge.invoke<unknown>("ax_permission");
      this.set({ axPermission: answer === true });
    } catch (error) {
      console.warn("ax_permission:", error);
    }
  }
}

// What the panels show, derived from the state on every redraw.
export interface Derived {
  rows: AnalysisRow[];
  chips: ParticipantLine[];
  healthShown: boolean;
  issues: IssueLine[];
  health: HealthRating;
  locale: string;
  userNotAddressed: boolean;
  analysisStreaming: boolean;
  outputStreaming: boolean;
  draftText: string;
  canInsert: boolean;
}

export function derive(s: PopupState): Derived {
  const messages = s.currentRead?.messages ?? [];
  const currentUser = s.currentRead?.currentUser ?? null;
  const analysisStreaming = s.busy && s.streamingTarget === "analysis";
  const rows = parseAnalysisRows(stripProtocolLines(s.analysis));
  const kept = keepKnownParticipants(parseParticipants(s.analysis), messages, currentUser);
  const issues = parseIssues(s.analysis);
  return {
    rows: analysisStreaming ? rows : withParticipantsRow(rows, participantNames(messages)),
    chips: addressedParticipants(kept),
    healthShown: hasHealthLines(s.analysis),
    issues,
    health: overallHealth(issues, parseHealth(s.analysis)),
    locale: analysisLocale(s.analysis, s.language),
    userNotAddressed: userNotAddressed(s.analysis, messages, currentUser),
    analysisStreaming,
    outputStreaming: s.busy && s.streamingTarget === "output",
    draftText: currentDraftText(s.output, s.draftOptions, s.selectedTab),
    canInsert: canInsertOutput(s.output, s.lastRun),
  };
}
