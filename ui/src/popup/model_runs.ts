// The language-model runs: the one-action guard, the slow notice, the
// streamed pieces published at most once per frame, the draft's options
// and the verdict that follows a reply. Every new read with messages gets
// one analysis.

import { errorText } from "../config";
import { modelLanguageName } from "../i18n";
import { NO_ANSWER, aiFailureText, isBrokenOff } from "./analysis";
import {
  OUTPUT_LABEL_KEYS,
  classifyVerdict,
  currentDraftText,
  replyWithoutMarkup,
  splitDraftOptions,
  type DraftOptions,
  type OutputAction,
} from "./outputs";
import type { PopupSession } from "./popup_session";
import type { Action, PopupState, ReadRecord } from "./popup_state";
import { SLOW_NOTICE_MS } from "./sources";
import { isBlank } from "./visible_text";

interface Run {
  generation: number | null;
}

// The slow notice counts from the run's last sign of life. One timer per
// run: when it fires early it waits for the rest, so a piece costs no timer.
interface SlowWatch {
  generation: number;
  last: number;
  cancel: (() => void) | null;
}

// What an `ai_action` call gave: the text of its pieces, and its failure.
interface Streamed {
  text: string;
  failure: string | null;
}

// The backend's sign that the model is thinking: no text, but alive. With
// `drop` it takes back every piece before it: they were the thoughts.
const isThinkingSign = (message: unknown) =>
  typeof message === "object" && message !== null && (message as { thinking?: unknown }).thinking === true;
type Sign = { drop?: boolean } | null;

export class ModelRuns {
  // The run that holds the one-action guard and the busy flag.
  #actionInFlight: Run | null = null;
  #lastEvaluatedRead: ReadRecord | null = null;
  #slowWatch: SlowWatch | null = null;
  // The generation whose run the user stopped.
  #stoppedGeneration: number | null = null;
  // The reply the verdict shown judged.
  #verdictOf: string | null = null;

  readonly #session: PopupSession;
  constructor(session: PopupSession) {
    this.#session = session;
  }

  // A fresh showing: the next read is analysed anew and no slow notice is
  // left pending.
  forget(): void {
    this.#lastEvaluatedRead = null;
    this.#cancelSlowTimer();
  }

  stop(): void {
    this.#cancelSlowTimer();
  }

  // Every new read with messages gets one analysis. One turned away by a
  // running action starts when that action gives the guard back.
  analyseNewRead(): void {
    const read = this.#session.state.currentRead;
    if (read === null || read.messages.length === 0 || read === this.#lastEvaluatedRead) return;
    if (this.guardHeld()) return;
    this.#lastEvaluatedRead = read;
    void this.runAction("evaluate", true);
  }

  // A run holds the guard while it waits for its generation and while that
  // generation is current; a stale run blocks nobody.
  guardHeld(): boolean {
    const run = this.#actionInFlight;
    return run !== null && (run.generation === null || run.generation === this.#session.generation);
  }

  #startSlowTimer(generation: number): void {
    this.#cancelSlowTimer();
    const watch: SlowWatch = { generation, last: this.#session.scheduler.now(), cancel: null };
    this.#slowWatch = watch;
    this.#armSlowTimer(watch, SLOW_NOTICE_MS);
  }

  #armSlowTimer(watch: SlowWatch, ms: number): void {
    watch.cancel = this.#session.scheduler.after(ms, () => {
      watch.cancel = null;
      if (this.#slowWatch !== watch) return;
      const quiet = this.#session.scheduler.now() - watch.last;
      if (quiet < SLOW_NOTICE_MS) this.#armSlowTimer(watch, SLOW_NOTICE_MS - quiet);
      else if (this.#session.generation === watch.generation) this.#session.set({ slow: true });
    });
  }

  // Any message on the run's channel: the model is still at work.
  #signOfLife(generation: number): void {
    const watch = this.#slowWatch;
    if (watch === null || watch.generation !== generation) return;
    watch.last = this.#session.scheduler.now();
    if (watch.cancel !== null) return;
    if (this.#session.state.slow) this.#session.set({ slow: false });
    this.#armSlowTimer(watch, SLOW_NOTICE_MS);
  }

  #cancelSlowTimer(generation?: number): void {
    if (this.#slowWatch === null) return;
    if (generation !== undefined && this.#slowWatch.generation !== generation) return;
    this.#slowWatch.cancel?.();
    this.#slowWatch = null;
  }

  // The Stop button: the run in flight ends with its text so far, which is
  // then marked incomplete (but for a reply). Gives what takes it back
  // when the stop could not be asked.
  userStopped(): () => void {
    const g = this.#actionInFlight?.generation ?? null;
    if (g === null) return () => undefined;
    this.#stoppedGeneration = g;
    return () => {
      if (this.#stoppedGeneration === g) this.#stoppedGeneration = null;
    };
  }

  // The automatic analysis leaves the notice of the read it follows (a
  // failed full-thread read, no thread found) on screen.
  async runAction(action: Action, afterRead = false): Promise<void> {
    if (this.guardHeld()) return;
    const session = this.#session;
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
    this.#actionInFlight = run;

    let g: number;
    try {
      g = await session.bridge.invoke<number>("begin_generation");
    } catch {
      if (this.#actionInFlight === run) this.#actionInFlight = null;
      return;
    }
    run.generation = g;
    session.generation = g;
    this.#startSlowTimer(g);
    const notice = afterRead ? session.state.notice : null;
    if (target === "analysis") {
      session.set({
        busy: true,
        thinking: false,
        notice,
        streamingTarget: target,
        analysis: "",
        analysisError: null,
        analysisIncomplete: false,
        reanalyzing: false,
      });
    } else {
      session.set({
        busy: true,
        thinking: false,
        notice,
        streamingTarget: target,
        output: "",
        outputIncomplete: false,
        verdict: null,
        verdictBusy: false,
        outputLabelKey: OUTPUT_LABEL_KEYS[action as OutputAction] ?? "out.reply",
        lastRun: action as OutputAction,
        // A new draft's options replace the last one's, and it has none
        // until it ends with three; a summary or a rewrite keeps them.
        ...(action === "draft" ? { draftOptions: null, selectedTab: 0 } : {}),
      });
    }

    const streamed = await this.#streamAction(action, action === "rewrite" ? draftText : "", input, target, g);
    const stopped = this.#stoppedGeneration === g;
    if (stopped) this.#stoppedGeneration = null;

    const held = this.#actionInFlight === run;
    if (held) this.#actionInFlight = null;
    if (session.generation === g) {
      this.#cancelSlowTimer(g);
      const verdictOn = this.#runEnded(action, streamed, stopped);
      if (verdictOn !== null) void this.requestVerdict(verdictOn, g);
    } else if (held) {
      // Stale, and nothing newer took the busy flag: give it back.
      this.#cancelSlowTimer(g);
      session.set({ slow: false, busy: false, streamingTarget: null, thinking: false });
    }
    this.analyseNewRead();
  }

  // The end of a current run, in one change: the text gathered stays (a
  // reply without the model's markup), marked incomplete when a failure or
  // a stop cut it short; a text with nothing visible is none, and a run that
  // ended with none, unstopped, failed as one without answer text. A failed
  // analysis is told in its own panel, with a retry, a failed output on the
  // notice line. Gives the reply a verdict is to be asked about, if any.
  #runEnded(action: Action, streamed: Streamed, stopped: boolean): string | null {
    const text = isBlank(streamed.text) ? "" : streamed.text;
    const failure = streamed.failure ?? (text === "" && !stopped ? NO_ANSWER : null);
    const session = this.#session;
    const shown = failure === null ? null : aiFailureText(failure, (key) => session.t(key));
    const cut = !isBlank(text) && (failure !== null || stopped);
    const patch: Partial<PopupState> = { slow: false, busy: false, streamingTarget: null, thinking: false };
    let verdictOn: string | null = null;
    if (action === "evaluate") {
      Object.assign(patch, { analysis: text, analysisDone: true, analysisIncomplete: cut });
      if (shown !== null) patch.analysisError = shown;
    } else {
      // A broken stream, or one the server cut at a limit, is told in the
      // user's words as broken off, the backend's kept as the detail (which
      // limit); the model errors keep their own.
      if (shown !== null) {
        patch.notice = isBrokenOff(failure!)
          ? { kind: "conn-err", text: session.t("note.answerBroke"), detail: failure! }
          : { kind: "conn-err", text: shown };
      }
      // A stopped reply keeps the rules of a finished one; a failed one
      // gets no options and no verdict, and cannot be inserted.
      const options = failure === null && action === "draft" ? splitDraftOptions(text) : null;
      if (action === "summarize") {
        Object.assign(patch, { output: text, outputIncomplete: cut });
      } else if (options !== null) {
        const clean = options.map(replyWithoutMarkup) as unknown as DraftOptions;
        Object.assign(patch, { draftOptions: clean, selectedTab: 0, output: clean[0] });
        verdictOn = clean[0];
      } else {
        const reply = replyWithoutMarkup(text);
        Object.assign(patch, { output: reply, outputIncomplete: failure !== null && !isBlank(reply) });
        if (failure === null && action === "rewrite" && !isBlank(reply)) verdictOn = reply;
      }
    }
    session.set(patch);
    return verdictOn;
  }

  // What the model is given as the analysis to reuse: none when it was cut
  // short, so that the action is asked as if there were none.
  #priorAnalysis(): string {
    const s = this.#session.state;
    return s.analysisIncomplete ? "" : s.analysis;
  }

  #aiArgs(
    generation: number,
    action: string,
    input: string,
    draft: string,
    analysis: string,
    onChunk: unknown,
  ): Record<string, unknown> {
    const s = this.#session.state;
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
  async #streamAction(
    action: Action,
    draft: string,
    input: string,
    target: "analysis" | "output",
    g: number,
  ): Promise<Streamed> {
    const session = this.#session;
    let gathered = "";
    let framePending = false;
    let ended = false;
    // The first text ends the thinking, at the frame that shows it.
    const publish = () => {
      if (session.generation !== g) return;
      const patch: Partial<PopupState> = target === "analysis" ? { analysis: gathered } : { output: gathered };
      session.set(session.state.thinking ? { ...patch, thinking: false } : patch);
    };
    const chunks = session.bridge.channel<unknown>((message) => {
      if (session.generation !== g) return;
      if (typeof message !== "string") {
        if (!isThinkingSign(message)) return;
        this.#signOfLife(g);
        if ((message as Sign)?.drop) {
          gathered = "";
          publish();
        }
        if (gathered === "" && !session.state.thinking) session.set({ thinking: true });
        return;
      }
      gathered += message;
      this.#signOfLife(g);
      if (framePending) return;
      framePending = true;
      session.scheduler.frame(() => {
        framePending = false;
        // After the end the run's last change has been made, and the draft
        // step may already have replaced the raw text by its first option.
        if (!ended) publish();
      });
    });
    const analysis = action === "evaluate" ? "" : this.#priorAnalysis();
    try {
      await session.bridge.invoke("ai_action", this.#aiArgs(g, action, input, draft, analysis, chunks));
      return { text: gathered, failure: null };
    } catch (error) {
      return { text: gathered, failure: errorText(error) };
    } finally {
      ended = true;
      chunks.close();
    }
  }

  // Runs beside the guard on the generation it is given, and goes stale
  // with it. Only the verdict of the reply in view is shown: the one shown
  // stays while the next is on its way, and goes when that one fails,
  // unless it judged the same text; an answer about another option is
  // dropped.
  async requestVerdict(reply: string, g: number): Promise<void> {
    const session = this.#session;
    session.set({ verdictBusy: true });
    let gathered = "";
    const chunks = session.bridge.channel<unknown>((piece) => {
      if (session.generation === g) {
        gathered = typeof piece === "string" ? gathered + piece : (piece as Sign)?.drop ? "" : gathered;
      }
    });
    const inView = () => session.generation === g && session.state.output === reply;
    try {
      await session.bridge.invoke("ai_action", this.#aiArgs(g, "verdict", "", reply, this.#priorAnalysis(), chunks));
      if (inView()) {
        this.#verdictOf = reply;
        session.set({ verdict: classifyVerdict(gathered) });
      }
    } catch {
      if (inView() && this.#verdictOf !== reply) session.set({ verdict: null });
    } finally {
      chunks.close();
      // The check of another option leaves the one of the option shown
      // (each change of option asks one) to end the checking.
      if (inView()) session.set({ verdictBusy: false });
    }
  }

  commitDraftTab(i: number): void {
    const options = this.#session.state.draftOptions;
    if (options === null) return;
    this.#session.set({ selectedTab: i, output: options[i], outputIncomplete: false });
    void this.requestVerdict(options[i], this.#session.generation);
  }
}
