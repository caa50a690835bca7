// Showings and the source they resolve, and the reads: the plain read and,
// where the channel streams it, the full thread with its progress. A new
// read drops every output and hands over to the model runs for its
// analysis.

import { errorText, loadConfig, type Config } from "../config";
import { choiceNotSavedNotice, partialThreadNotice, readFailedNotice } from "./failure_notices";
import type { ModelRuns } from "./model_runs";
import type { PopupSession } from "./popup_session";
import { CLEARED_OUTPUTS, type PopupState, type ReadRecord } from "./popup_state";
import {
  REREAD_FADE_MS,
  choosePopupMode,
  needsFullRead,
  progressText,
  readScopeFor,
  sourceDisplayName,
} from "./sources";

function withCount(answer: unknown): ReadRecord {
  const record = answer as ReadRecord;
  const messages = Array.isArray(record.messages) ? record.messages : [];
  return { ...record, messages, messageCount: messages.length };
}

export class SourceReading {
  #handlingShow = false;
  // From a showing until its mode keeps the outputs or they are cleared:
  // what is shown meanwhile belongs to the showing before.
  #earlierOutputs = false;

  readonly #session: PopupSession;
  readonly #runs: ModelRuns;
  constructor(
    session: PopupSession,
    runs: ModelRuns,
  ) {
    this.#session = session;
    this.#runs = runs;
  }

  async handleShow(payload: unknown): Promise<void> {
    if (this.#handlingShow) return;
    const session = this.#session;
    this.#handlingShow = true;
    this.#earlierOutputs = true;
    try {
      const given = (payload as { trigger?: unknown } | null)?.trigger;
      const trigger = typeof given === "string" ? given : "system";
      let detected: string | null = null;
      try {
        const answer = await session.bridge.invoke<unknown>("get_detected_source");
        detected = typeof answer === "string" ? answer : null;
      } catch {
        detected = null;
      }
      const hasPriorRead = session.state.currentRead !== null;
      const mode = choosePopupMode({ trigger, hasPriorRead, liveSource: detected });
      if (mode === "preserve") {
        session.set({ resolving: false });
        this.#replayEntrance();
        return;
      }
      const fade = mode === "fresh-autoread" && hasPriorRead;
      if (mode === "fresh-autoread") session.set({ reanalyzing: true });
      this.#replayEntrance();
      if (fade) {
        session.set({ analysisFaded: true });
        await new Promise<void>((resolve) => session.scheduler.after(REREAD_FADE_MS, resolve));
      }
      const resolved = await this.#resolveSource(detected);
      if (mode === "fresh-autoread") {
        if (fade) session.set({ analysisFaded: false });
        await this.readSource(resolved);
      }
    } finally {
      this.#handlingShow = false;
      this.#earlierOutputs = false;
    }
  }

  // Whether the outputs shown may still be the earlier showing's (see
  // `#earlierOutputs`): nothing of them is to be inserted.
  get showsEarlierOutputs(): boolean {
    return this.#earlierOutputs;
  }

  #replayEntrance(): void {
    this.#session.set({ entrance: this.#session.state.entrance + 1 });
  }

  async #resolveSource(detected: string | null): Promise<string | null> {
    const session = this.#session;
    this.freshReset();
    this.#earlierOutputs = false;
    session.set({ resolving: true });
    try {
      let config: Config | null = null;
      try {
        config = await loadConfig(session.bridge);
      } catch {
        config = null;
      }
      const chosen = detected ?? config?.lastSource ?? null;
      if (chosen !== null) {
        session.set({ activeSource: chosen });
        await session.bridge.invoke("set_last_source", { source: chosen }).catch(() => undefined);
      }
      return chosen;
    } finally {
      session.set({ resolving: false });
    }
  }

  // Drops the read and every output and makes whatever runs stale.
  freshReset(): void {
    const session = this.#session;
    session.generation += 1;
    this.#runs.forget();
    session.set({
      currentRead: null,
      ...CLEARED_OUTPUTS,
      notice: null,
      slow: false,
      busy: false,
      streamingTarget: null,
    });
    void session.bridge.invoke("cancel_generation").catch(() => undefined);
  }

  async pickSource(id: string): Promise<void> {
    this.#session.set({ activeSource: id });
    try {
      await this.#session.bridge.invoke("set_last_source", { source: id });
    } catch (error) {
      this.#session.set({ notice: choiceNotSavedNotice(this.#session.t, errorText(error)) });
    }
  }

  async readSource(id: string | null): Promise<void> {
    if (id === null) return;
    const session = this.#session;
    session.set({ reading: true, notice: null, coverageNote: null });
    try {
      const channel = session.channelById(id);
      let record: ReadRecord;
      try {
        record = withCount(await session.bridge.invoke("read_conversation", { app: id, scope: readScopeFor(channel) }));
      } catch (error) {
        const notice = readFailedNotice(session.t, sourceDisplayName(channel, id), errorText(error));
        session.set({ reanalyzing: false, notice });
        return;
      }
      if (channel?.streamsFull) {
        const full = await this.#readFullThread(id, record, true);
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
        patch.notice = { kind: "err", text: record.note ? record.note : session.t("note.noThread") };
      }
      if (record.messages.length === 0) patch.reanalyzing = false;
      session.set(patch);
      this.#runs.analyseNewRead();
    } finally {
      session.set({ reading: false });
    }
  }

  async #readFullThread(id: string, record: ReadRecord, streamsFull: boolean): Promise<ReadRecord | null> {
    if (!record.coverage || !needsFullRead(record.coverage, streamsFull)) return null;
    const session = this.#session;
    let g: number;
    try {
      g = await session.bridge.invoke<number>("begin_generation");
    } catch {
      return null;
    }
    session.generation = g;
    const progress = session.bridge.channel<{ read: number; total: number | null }>((p) => {
      if (session.generation === g) session.set({ coverageNote: progressText(p.read, p.total) });
    });
    try {
      const answer = await session.bridge.invoke("read_thread_full", {
        generation: g,
        target: id === "sim" ? "sim" : "slack",
        onProgress: progress,
      });
      return withCount(answer);
    } catch (error) {
      if (session.generation === g) session.set({ notice: partialThreadNotice(session.t, record, errorText(error)) });
      return null;
    } finally {
      progress.close();
    }
  }
}
