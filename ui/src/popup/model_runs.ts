// The language-model runs: the one-action guard, the slow notice, the
// streamed pieces published at most once per frame, the draft's options
// and the verdict that follows a reply. Every new read with messages gets
// one analysis.

import { errorText } from "../config";
import { modelLanguageName } from "../i18n";
import { friendlyAiError } from "./analysis";
import { OUTPUT_LABEL_KEYS, classifyVerdict, currentDraftText, splitDraftOptions, type OutputAction } from "./outputs";
import type { PopupSession } from "./popup_session";
import type { Action, ReadRecord } from "./popup_state";
import { SLOW_NOTICE_MS } from "./sources";

interface Run {
  generation: number | null;
}

export const isBlank = (text: string) => text.trim() === "";

export class ModelRuns {
  // The run that holds the one-action guard and the busy flag.
  private actionInFlight: Run | null = null;
  private lastEvaluatedRead: ReadRecord | null = null;
  private slowTimer: { generation: number; cancel: () => void } | null = null;

  constructor(private readonly session: PopupSession) {}

  // A fresh showing: the next read is analysed anew and no slow notice is
  // left pending.
  forget(): void {
    this.lastEvaluatedRead = null;
    this.cancelSlowTimer();
  }

  stop(): void {
    this.cancelSlowTimer();
  }

  // Every new read with messages gets one analysis. One turned away by a
  // running action starts when that action gives the guard back.
  analyseNewRead(): void {
    const read = this.session.state.currentRead;
    if (read === null || read.messages.length === 0 || read === this.lastEvaluatedRead) return;
    if (this.guardHeld()) return;
    this.lastEvaluatedRead = read;
    void this.runAction("evaluate", true);
  }

  // A run holds the guard while it waits for its generation and while that
  // generation is current; a stale run blocks nobody.
  guardHeld(): boolean {
    const run = this.actionInFlight;
    return run !== null && (run.generation === null || run.generation === this.session.generation);
  }

  private startSlowTimer(generation: number): void {
    this.slowTimer?.cancel();
    const cancel = this.session.scheduler.after(SLOW_NOTICE_MS, () => {
      if (this.slowTimer?.generation === generation) this.slowTimer = null;
      if (this.session.generation === generation) this.session.set({ slow: true });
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
    const session = this.session;
    const s = session.state;
    if (s.currentRead === null) {
      session.set({ notice: { kind: "err", text: session.t("note.readFirst") } });
      return;
    }
    const draftText = currentDraftText(s.output, s.draftOptions, s.selectedTab);
    if (action === "rewrite" && isBlank(draftText)) {
      session.set({ notice: { kind: "err", text: session.t("note.draftFirst") } });
      return;
    }
    const target = action === "evaluate" ? "analysis" : "output";
    const input = s.toneInput;
    const run: Run = { generation: null };
    this.actionInFlight = run;

    let g: number;
    try {
      g = await session.bridge.invoke<number>("begin_generation");
    } catch {
      if (this.actionInFlight === run) this.actionInFlight = null;
      return;
    }
    run.generation = g;
    session.generation = g;
    this.startSlowTimer(g);
    const notice = afterRead ? session.state.notice : null;
    if (target === "analysis") {
      session.set({ busy: true, notice, streamingTarget: target, analysis: "", analysisError: null, reanalyzing: false });
    } else {
      session.set({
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
      if (session.generation === g) {
        const shown = friendlyAiError(errorText(error));
        session.set(action === "evaluate" ? { analysisError: shown } : { notice: { kind: "conn-err", text: shown } });
      }
      text = "";
    }

    const held = this.actionInFlight === run;
    if (held) this.actionInFlight = null;
    if (session.generation === g) {
      this.cancelSlowTimer(g);
      session.set({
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
      session.set({ slow: false, busy: false, streamingTarget: null });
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
    const s = this.session.state;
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
    const session = this.session;
    let gathered = "";
    let framePending = false;
    let ended = false;
    const publish = () => {
      if (session.generation === g) session.set(target === "analysis" ? { analysis: gathered } : { output: gathered });
    };
    const chunks = session.bridge.channel<unknown>((piece) => {
      if (session.generation !== g || typeof piece !== "string") return;
      gathered += piece;
      if (framePending) return;
      framePending = true;
      session.scheduler.frame(() => {
        framePending = false;
        // After the end the last publication has been made, and the draft
        // step may already have replaced the raw text by its first option.
        if (!ended) publish();
      });
    });
    const analysis = action === "evaluate" ? "" : session.state.analysis;
    try {
      await session.bridge.invoke("ai_action", this.aiArgs(g, action, input, draft, analysis, chunks));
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
    this.session.set({ draftOptions: options, selectedTab: 0, output: options[0] });
    void this.requestVerdict(options[0], g);
  }

  // Runs beside the guard on the generation it is given, and goes stale
  // with it.
  async requestVerdict(reply: string, g: number): Promise<void> {
    const session = this.session;
    session.set({ verdictBusy: true });
    let gathered = "";
    const chunks = session.bridge.channel<unknown>((piece) => {
      if (session.generation === g && typeof piece === "string") gathered += piece;
    });
    try {
      await session.bridge.invoke("ai_action", this.aiArgs(g, "verdict", "", reply, session.state.analysis, chunks));
      if (session.generation === g) session.set({ verdict: classifyVerdict(gathered) });
    } catch {
      // The previous verdict stays.
    } finally {
      chunks.close();
      if (session.generation === g) session.set({ verdictBusy: false });
    }
  }

  commitDraftTab(i: number): void {
    const options = this.session.state.draftOptions;
    if (options === null) return;
    this.session.set({ selectedTab: i, output: options[i] });
    void this.requestVerdict(options[i], this.session.generation);
  }
}
