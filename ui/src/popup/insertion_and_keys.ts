// Insertion into the chat app, the keys and the pointer, and the window:
// hiding, dragging, hiding on blur, and the permission to read the app.

import { errorText } from "../config";
import { fill } from "../i18n";
import { insertFailedNotice } from "./failure_notices";
import type { ModelRuns } from "./model_runs";
import { canInsertOutput, nextTab } from "./outputs";
import type { PopupSession } from "./popup_session";
import type { InsertResult } from "./popup_state";
import { BLUR_DRAG_GRACE_MS, clipboardNoteKey, shouldHideOnBlur, sourceDisplayName } from "./sources";
import { isBlank } from "./visible_text";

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

export class InsertionAndKeys {
  #dragStartedAt: number | null = null;

  readonly #session: PopupSession;
  readonly #runs: ModelRuns;
  readonly #showsEarlierOutputs: () => boolean;
  constructor(
    session: PopupSession,
    runs: ModelRuns,
    showsEarlierOutputs: () => boolean,
  ) {
    this.#session = session;
    this.#runs = runs;
    this.#showsEarlierOutputs = showsEarlierOutputs;
  }

  // A reply still shown from the showing before (the new one has not yet
  // decided to keep it or clear it) is not inserted: the user may be in
  // another conversation by now.
  async insertReply(): Promise<void> {
    const session = this.#session;
    const { output, activeSource: app, currentRead } = session.state;
    if (isBlank(output) || app === null || session.state.outputIncomplete || this.#showsEarlierOutputs()) return;
    session.set({ notice: null });
    const appName = sourceDisplayName(session.channelById(app), app);
    try {
      const result = await session.bridge.invoke<InsertResult>("insert_text", {
        app,
        text: output,
        scope: currentRead?.scope ?? "auto",
        group: currentRead?.kind === "group",
      });
      const descriptor = session.channelById(app);
      if (result.inserted) {
        if (!descriptor?.keepsPopupOpen) this.hidePopup();
        else session.set({ notice: { kind: "info", text: fill(session.t("note.inserted"), "{app}", sourceDisplayName(descriptor, app)) } });
      } else if (result.copied) {
        const text = result.note ? result.note : session.t(clipboardNoteKey(session.state.isWindows === true));
        session.set({ notice: { kind: "info", text } });
      } else {
        session.set({ notice: insertFailedNotice(session.t, appName, result.note ?? "") });
      }
    } catch (error) {
      session.set({ notice: insertFailedNotice(session.t, appName, errorText(error)) });
    }
  }

  hidePopup(): void {
    void this.#session.bridge.hideWindow().catch(() => undefined);
  }

  // Gives whether the key's default action must be suppressed.
  handleKey(k: KeyPress): boolean {
    const s = this.#session.state;
    if (k.key === "Escape") {
      this.hidePopup();
      return false;
    }
    const primary = k.ctrl || k.meta;
    if (primary && k.key === "Enter") {
      // An action that has started but not yet been given its generation
      // counts as running: Ctrl+Enter in the tone field starts a rewrite and
      // must not also insert the text it is about to replace.
      if (canInsertOutput(s.output, s.lastRun, s.outputIncomplete) && !s.busy && !this.#runs.guardHeld()) void this.insertReply();
      return true;
    }
    if (primary && (k.key === "r" || k.key === "R")) {
      if (s.lastRun !== null && !s.busy) void this.#runs.runAction(s.lastRun);
      return true;
    }
    if (k.key === "Tab" && s.lastRun === "draft" && s.draftOptions !== null && !k.editing) {
      this.#runs.commitDraftTab(nextTab(s.selectedTab, k.shift ? -1 : 1));
      return true;
    }
    return false;
  }

  pointerDown(p: PointerPress): void {
    if (!p.primary || p.onControl || !p.inDragRegion) return;
    this.#dragStartedAt = this.#session.scheduler.now();
    void this.#session.bridge.startDragging().catch(() => undefined);
  }

  focusChanged(focused: boolean): void {
    if (focused) {
      void this.checkAxPermission();
      return;
    }
    if (shouldHideOnBlur(this.#dragStartedAt, this.#session.scheduler.now(), BLUR_DRAG_GRACE_MS)) this.hidePopup();
  }

  // Other platforms only: whether the chat app may be read at all.
  async checkAxPermission(): Promise<void> {
    const session = this.#session;
    if (session.state.isWindows !== false) return;
    if (!session.channelById(session.state.activeSource)?.needsAxPermission) return;
    try {
      const answer = await session.bridge.invoke<unknown>("ax_permission");
      session.set({ axPermission: answer === true });
    } catch (error) {
      console.warn("ax_permission:", error);
    }
  }
}
