// The popup: renders the controller's state and hands every click and key
// to it. Chat and model texts reach the page only as text nodes.

import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

import type { Bridge } from "../bridge";
import { fill, translate } from "../i18n";
import { primaryKeyLabel } from "../hotkeys";
import type { TextKey } from "../locales";
import {
  HEALTH_LABEL_KEYS,
  HEALTH_SYMBOLS,
  ISSUE_GROUPS,
  ISSUE_GROUP_KEYS,
  PARTICIPANT_SYMBOLS,
  isBrokenOff,
} from "../popup/analysis";
import { DRAFT_TAB_KEYS, parseSummary, type Verdict } from "../popup/outputs";
import { derive, type Derived } from "../popup/derived";
import { PopupController } from "../popup/popup_controller";
import type { PopupState } from "../popup/popup_state";
import type { Scheduler } from "../popup/scheduler";
import { revealScrollTop, type RevealMode } from "../popup/reveal";
import { sourceDisplayName, sourcesForPlatform } from "../popup/sources";
import { isBlank } from "../popup/visible_text";
import "./popup.css";
import { keyName } from "./keys";
import { useController } from "./use_controller";

const CONTROLS = "button, a, input, textarea, select";
const DRAG_REGION = "[data-drag-region]";
const VERDICT_MARKS: Readonly<Record<Verdict["kind"], string>> = { good: "✓", warn: "!", bad: "✕" };

interface Props {
  s: PopupState;
  d: Derived;
  c: PopupController;
  t: (key: TextKey | string) => string;
}

// Brings `el` into view inside the popup's scrolling area.
function reveal(scroller: HTMLElement | null, el: Element | null, mode: RevealMode = "nearest"): void {
  if (!scroller || !el || !scroller.contains(el)) return;
  const box = el.getBoundingClientRect();
  const origin = scroller.getBoundingClientRect().top - scroller.scrollTop;
  const top = revealScrollTop(scroller.scrollTop, scroller.clientHeight, { top: box.top - origin, bottom: box.bottom - origin }, mode);
  if (top !== scroller.scrollTop) scroller.scrollTop = top;
}

// What a change of the state must bring into view: what appeared at its
// place, wherever the user had scrolled.
interface Shown {
  outputRun: boolean;
  analysisRun: boolean;
  output: boolean;
  verdict: PopupState["verdict"];
  checking: boolean;
  notice: PopupState["notice"];
  slow: boolean;
  analysisError: string | null;
  analysisDone: boolean;
  confirming: boolean;
  composing: boolean;
}

function shownOf(s: PopupState): Shown {
  return {
    outputRun: s.busy && s.streamingTarget === "output",
    analysisRun: s.busy && s.streamingTarget === "analysis",
    output: s.output !== "" || s.draftOptions !== null,
    verdict: s.verdict,
    checking: s.verdictBusy,
    notice: s.notice,
    slow: s.slow,
    analysisError: s.analysisError,
    analysisDone: s.analysisDone,
    confirming: s.confirmingDraft,
    composing: s.selectedAction === "rewrite",
  };
}

function useReveal(root: { current: HTMLDivElement | null }, state: PopupState): void {
  const last = useRef<Shown>(shownOf(state));
  useLayoutEffect(() => {
    const was = last.current;
    const now = shownOf(state);
    last.current = now;
    const scroller = root.current?.querySelector<HTMLElement>(".scroll") ?? null;
    const at = (selector: string) => root.current?.querySelector(selector) ?? null;
    if (now.analysisRun && !was.analysisRun) reveal(scroller, at(".section.analysis"), "top");
    if (now.outputRun && !was.outputRun) reveal(scroller, at(".section.output"), "top");
    if (was.outputRun && !now.outputRun && now.output) reveal(scroller, at(".section.output"));
    if (now.checking && !was.checking) reveal(scroller, at(".section.output .checking"));
    if (now.verdict !== null && now.verdict !== was.verdict) reveal(scroller, at(".section.output .verdict"));
    if (now.slow && !was.slow) reveal(scroller, at(".scroll .thinking"));
    // A finished analysis however long: what the user can do next shows,
    // under a notice that is still up when both fit.
    if (now.analysisDone && !was.analysisDone && now.analysisError === null) {
      if (now.notice !== null) reveal(scroller, at(".section.notice"));
      reveal(scroller, at(".section.actions"));
    }
    if (now.analysisError !== null && now.analysisError !== was.analysisError) reveal(scroller, at(".analysis-failed"));
    if (now.confirming && !was.confirming) reveal(scroller, at(".warning-modal"));
    if (now.composing && !was.composing) reveal(scroller, at(".tone-composer"));
    if (now.notice !== null && now.notice !== was.notice) reveal(scroller, at(".section.notice"));
  });
}

// The control the keyboard goes on with when the focused one went away or
// was disabled (a source button, "Draft a reply" while it runs): never the
// page body.
function nextControl(root: HTMLElement, s: PopupState): HTMLElement {
  const first = (selector: string) => root.querySelector<HTMLElement>(selector);
  return (
    (s.busy ? first(".bottombar .btn.icon") : null) ??
    first(".tone-seg button.on") ??
    first("[data-output-body]") ??
    first(".analysis-failed .retry-btn") ??
    first(".section.notice .retry-btn") ??
    first(".acmain:enabled") ??
    first(".section.scope .chip-btn:enabled") ??
    first(".source-picker button") ??
    first(".topbar .close-btn") ??
    root
  );
}

// Tab past the last control goes round to the first, and Shift+Tab from
// the first to the last: the focus stays in the popup. Gives whether it
// moved the focus.
function wrapTab(root: HTMLElement, back: boolean): boolean {
  const controls = [...root.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href], [tabindex='0']")].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
  if (controls.length === 0) return false;
  const at = controls.indexOf(document.activeElement as HTMLElement);
  if (!back && at === controls.length - 1) controls[0].focus();
  else if (back && at <= 0) controls[controls.length - 1].focus();
  else return false;
  return true;
}

// The last resorts of `nextControl`: a focus the popup itself parked there
// moves on once a control the user more likely wants has appeared.
const isLastResort = (root: HTMLElement, el: Element | null) => el === root || (el?.matches(".topbar .close-btn") ?? false);

const focusIsLost = () => document.activeElement === null || document.activeElement === document.body;

function useFocusKeeper(root: { current: HTMLDivElement | null }, state: PopupState): void {
  const latest = useRef(state);
  latest.current = state;
  const wasBusy = useRef(state.busy);
  const wasConfirming = useRef(state.confirmingDraft);
  const wasAnalysed = useRef(state.analysisDone);
  const parked = useRef<HTMLElement | null>(null);
  const moveOn = (el: HTMLElement, s: PopupState) => {
    const next = nextControl(el, s);
    next.focus({ preventScroll: true });
    parked.current = isLastResort(el, next) ? next : null;
  };
  // After each redraw: a focus that fell to the body goes on; a run that
  // ended hands the focus from its Stop button to what it produced; the
  // not-mentioned prompt takes the focus when it opens; a focus on the
  // draft's tabs follows the option shown (Tab steps through them); an
  // analysis that ended moves a focus left on Read or the panel on to
  // what comes next; a focus parked on a last resort moves on. In the
  // redraw itself, not after its paint: a key pressed in between would go
  // to the control the focus is leaving (Regenerate, where Stop was).
  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const stopButton = el.querySelector(".bottombar .btn.icon");
    const readButton = el.querySelector(".section.scope .chip-btn");
    const analysed = state.analysisDone && !wasAnalysed.current;
    const shownTab = el.querySelector<HTMLElement>(".tone-seg button.on");
    if (state.confirmingDraft && !wasConfirming.current) {
      el.querySelector<HTMLElement>(".warning-modal .chip-btn.primary")?.focus();
    } else if (shownTab && document.activeElement !== shownTab && document.activeElement?.closest(".tone-seg")) {
      shownTab.focus({ preventScroll: true });
    } else if (
      focusIsLost() ||
      (wasBusy.current && !state.busy && document.activeElement === stopButton) ||
      (analysed && (document.activeElement === readButton || document.activeElement === el)) ||
      (parked.current !== null && document.activeElement === parked.current && !isLastResort(el, nextControl(el, state)))
    ) {
      if (document.hasFocus()) moveOn(el, state);
    }
    wasBusy.current = state.busy;
    wasConfirming.current = state.confirmingDraft;
    wasAnalysed.current = state.analysisDone;
  });
  // A control removed or disabled between redraws, and every new showing.
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const rescue = () => {
      if (focusIsLost() && document.hasFocus()) moveOn(el, latest.current);
    };
    const onFocusOut = (e: FocusEvent) => {
      if (e.relatedTarget === null) setTimeout(rescue, 0);
    };
    // Where the user put the focus it stays.
    const onFocusIn = (e: FocusEvent) => {
      if (e.target !== parked.current) parked.current = null;
    };
    const onShown = () => {
      if (focusIsLost() || document.activeElement === el) moveOn(el, latest.current);
    };
    el.addEventListener("focusout", onFocusOut);
    el.addEventListener("focusin", onFocusIn);
    window.addEventListener("focus", onShown);
    return () => {
      el.removeEventListener("focusout", onFocusOut);
      el.removeEventListener("focusin", onFocusIn);
      window.removeEventListener("focus", onShown);
    };
  }, []);
}

function isEditing(el: Element | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && isTextInput(el as HTMLInputElement));
}
function isTextInput(input: HTMLInputElement): boolean {
  return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(input.type);
}

export function PopupView({ bridge, scheduler }: { bridge: Bridge; scheduler?: Scheduler }) {
  const [controller, state] = useController<PopupState, PopupController>(
    () => new PopupController(bridge, scheduler),
  );
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = keyName(e);
      const suppress = controller.handleKey({
        key,
        ctrl: e.ctrlKey,
        meta: e.metaKey,
        shift: e.shiftKey,
        editing: isEditing(document.activeElement),
      });
      if (suppress) e.preventDefault();
      else if (key === "Tab" && root.current && wrapTab(root.current, e.shiftKey)) e.preventDefault();
    };
    const onPress = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      controller.pointerDown({
        primary: e.button === 0,
        onControl: target?.closest(CONTROLS) != null,
        inDragRegion: target?.closest(DRAG_REGION) != null,
      });
    };
    document.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [controller]);

  // Each showing plays the entrance again.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || state.entrance === 0) return;
    el.classList.remove("appear");
    void el.offsetWidth;
    el.classList.add("appear");
  }, [state.entrance]);

  useReveal(root, state);
  useFocusKeeper(root, state);

  const t = (key: TextKey | string) => translate(state.language, key);
  const p: Props = { s: state, d: derive(state), c: controller, t };
  const showPicker =
    state.activeSource === null && !state.resolving && state.channelsLoaded && state.isWindows !== null;
  // The panel itself takes the focus of a click on its text, so the focus
  // never falls to the page body.
  return (
    <div class="popup appear" data-view="PopupView" ref={root} tabIndex={-1}>
      <TopBar {...p} />
      {showPicker && <SourcePicker {...p} />}
      <div class="scroll">
        <AxNote {...p} />
        <ScopeBar {...p} />
        {state.coverageNote !== null && state.reading && <CoverageLine note={state.coverageNote} />}
        <Polite>{state.coverageNote !== null && !state.reading && <CoverageLine note={state.coverageNote} />}</Polite>
        <div class="analysis-swap-wrap" style={{ opacity: state.analysisFaded ? 0 : 1 }}>
          <AnalysisPanel {...p} />
        </div>
        <ActionBar {...p} />
        {state.lastRun === "summarize" ? <SummaryPanel {...p} /> : <OutputPanel {...p} />}
        {state.selectedAction === "rewrite" && <ToneComposer {...p} />}
        {state.confirmingDraft && <NotMentionedPrompt {...p} />}
        <NoticeLine {...p} />
      </div>
      <BottomBar {...p} />
    </div>
  );
}

function TopBar({ s, c, t }: Props) {
  return (
    <div class="topbar" data-drag-region>
      <div class="brand" data-drag-region>
        <span class="dot" />
        Talvex
      </div>
      <div class="context">
        {s.activeSource !== null && (
          <span class="source-chip">{sourceDisplayName(c.channelById(s.activeSource), s.activeSource)}</span>
        )}
        <button class="close-btn" title={t("app.settings")} aria-label={t("app.settings")} onClick={() => c.openSettings()}>
          ⚙
        </button>
        <button class="close-btn" title={t("app.close")} aria-label={t("app.close.aria")} onClick={() => c.hidePopup()}>
          ✕
        </button>
      </div>
    </div>
  );
}

function SourcePicker({ s, c, t }: Props) {
  const sources = sourcesForPlatform(s.channelList, s.isWindows ? "windows" : "macos");
  const apps = sources.map((x) => x.displayName).join(t("source.appJoin"));
  // Without the list there is nothing to pick and no name to tell.
  if (sources.length === 0) {
    return (
      <div class="section source-picker" role="alert">
        <div class="note err">{`⚠️ ${t("source.listFailed")}`}</div>
        {s.channelsError !== null && <div class="notice-detail">{s.channelsError}</div>}
        <div class="picker-row">
          <button class="chip-btn retry-btn" onClick={() => void c.loadChannels()}>
            {t("note.retry")}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div class="section source-picker">
      <div class="picker-msg">{fill(t("source.notDetected"), "{apps}", apps)}</div>
      <div class="picker-row">
        {sources.map((x) => (
          <button key={x.id} class="chip-btn" onClick={() => void c.pickSource(x.id)}>
            {x.displayName}
          </button>
        ))}
      </div>
    </div>
  );
}

function AxNote({ s, c, t }: Props) {
  if (s.isWindows !== false || s.axPermission !== false) return null;
  if (!c.channelById(s.activeSource)?.needsAxPermission) return null;
  return (
    <div class="section ax-note">
      <div class="note err">{`⚠️ ${t("note.noPermission")}`}</div>
      <button class="chip-btn" onClick={() => c.openAccessibilitySettings()}>
        {t("note.openSettings.ax")}
      </button>
    </div>
  );
}

// The name of each scope a read reports (the lookup names every key whole);
// one outside these is not named.
const SCOPE_KEYS: Readonly<Record<string, TextKey>> = {
  thread: "scope.thread",
  channel: "scope.channel",
  selected: "scope.selected",
  focused_conversation: "scope.focused_conversation",
  entire: "scope.entire",
};

function ScopeBar({ s, c, t }: Props) {
  const read = s.currentRead;
  return (
    <div class="section scope">
      <div class="scope-left">
        {"📌 "}
        <b>{read?.conversation || "—"}</b>
        {read && ` · ${t(Object.hasOwn(SCOPE_KEYS, read.scope) ? SCOPE_KEYS[read.scope] : "")} · ${read.messageCount} ${t("scope.msgs")}`}
      </div>
      {/* While it reads it only says so: still focusable, so the keyboard
          focus stays on it instead of falling to the panel. */}
      <button
        class="chip-btn"
        disabled={s.activeSource === null}
        aria-disabled={s.reading ? "true" : undefined}
        onClick={() => !s.reading && void c.readSource()}
      >
        {s.reading ? t("scope.reading.busy") : t("scope.read")}
      </button>
    </div>
  );
}

function CoverageLine({ note }: { note: string }) {
  return (
    <div class="section coverage">
      <div class="note info">{`ℹ️ ${note}`}</div>
    </div>
  );
}

// A polite live region: in the page before what it says, so that what
// appears in it is announced.
function Polite({ children }: { children?: ComponentChildren }) {
  return (
    <div class="live-slot" role="status" aria-live="polite">
      {children}
    </div>
  );
}

function Waiting({ text }: { text: string }) {
  return (
    <div key={text} class="thinking fade">
      {text}
    </div>
  );
}

// A text cut short by a failure or a stop says so under it.
function IncompleteMark({ text }: { text: string }) {
  return <div class="incomplete-mark fade">{text}</div>;
}

// While a run streams into a panel: its stage in place of a text that has
// not come (`waiting`), and for the panel's live region what the model's
// silence says, slow after a quiet spell, else thinking before the first
// text.
function quiet(s: PopupState, t: Props["t"], stage: TextKey, streaming: boolean, waiting: boolean) {
  const said = streaming && (s.slow || (waiting && s.thinking)) && <Waiting text={t(s.slow ? "analysis.slow" : "stage.thinking")} />;
  return [waiting && !said && <Waiting text={t(stage)} />, said];
}

// What a panel says while its model thinks or is slow, and the empty
// conversation, are announced; the stages and the streamed text are not.
function AnalysisPanel({ s, d, c, t }: Props) {
  const inLocale = (key: TextKey) => translate(d.locale, key);
  let body;
  let said;
  // The text gathered before a failure stays; the failure follows it, the
  // backend's words for an answer broken off or cut as the detail. A later
  // run that failed the same way says it on the notice line, with its own
  // Retry: here only the headline stays.
  const repeated = s.notice?.kind === "conn-err" && (s.notice.detail ?? s.notice.text) === s.analysisError;
  const failed = s.analysisError !== null && !d.analysisStreaming && (
    <div key="failed" class="analysis-failed fade" role="alert">
      <div class="note err">{`⚠️ ${t("analysis.failed")}`}</div>
      {!repeated && <div class={isBrokenOff(s.analysisError) ? "notice-detail" : "note err"}>{s.analysisError}</div>}
      {!repeated && <ModelErrorActions retry={() => c.retryAnalysis()} c={c} t={t} />}
    </div>
  );
  if (s.analysis === "" && failed) {
    body = failed;
  } else if (s.analysis !== "" && !(d.analysisStreaming && d.rows.length === 0)) {
    const streaming = d.analysisStreaming;
    said = quiet(s, t, "stage.evaluating", streaming, false)[1];
    body = (
      <>
        <div class={`analysis-fields fade${streaming ? " cursor" : ""}`}>
          {d.rows.map((r, i) => (
            <div key={i} class={r.label !== "" ? "af-row" : "af-row af-full"}>
              {r.label !== "" && <span class="af-k">{r.label}</span>}
              <span class="af-v">{r.value}</span>
            </div>
          ))}
        </div>
        {!streaming && s.analysisIncomplete && <IncompleteMark text={t("out.incomplete")} />}
        {!streaming && d.chips.length > 0 && (
          <div class="participants">
            {d.chips.map((x, i) => (
              <span key={i} class={`participant-chip ${x.status}`}>
                {`${PARTICIPANT_SYMBOLS[x.status]} ${x.name} — ${x.reason}`}
              </span>
            ))}
          </div>
        )}
        {!streaming && d.healthShown && (
          <div class="health">
            {ISSUE_GROUPS.filter((g) => d.issues.some((x) => x.group === g)).map((g) => (
              <div key={g} class="issue-group">
                <div class="issue-title">{inLocale(ISSUE_GROUP_KEYS[g])}</div>
                {d.issues
                  .filter((x) => x.group === g)
                  .map((x, i) => (
                    <div key={i} class="issue-item">{`• ${x.text}`}</div>
                  ))}
              </div>
            ))}
            <div class={`health-badge ${d.health.level}`}>
              {d.issues.length === 0
                ? inLocale("health.fine")
                : `${HEALTH_SYMBOLS[d.health.level]} ${inLocale(HEALTH_LABEL_KEYS[d.health.level])}` +
                  (d.health.reason !== "" ? ` — ${d.health.reason}` : "")}
            </div>
          </div>
        )}
        {!streaming && d.userNotAddressed && (
          <div class="note err">{`⚠️ ${inLocale("warn.notParticipant")}`}</div>
        )}
        {failed}
      </>
    );
  } else if (s.reading || s.reanalyzing) {
    body = <Waiting text={t("stage.reading")} />;
  } else if (d.analysisStreaming) {
    [body, said] = quiet(s, t, "stage.evaluating", true, true);
  } else if (s.currentRead !== null && s.currentRead.coverage?.found && s.currentRead.messageCount === 0) {
    said = (
      <div key="no-messages" class="muted fade">
        {t("analysis.noMessages")}
      </div>
    );
  } else {
    body = (
      <div key="empty" class="muted fade">
        {t("analysis.empty")}
      </div>
    );
  }
  return (
    <div class="section analysis">
      <div class="section-title">{t("analysis.title")}</div>
      {body}
      <Polite>{said}</Polite>
    </div>
  );
}

function ActionBar({ s, d, c, t }: Props) {
  const off = s.busy || s.currentRead === null || !s.analysisDone;
  const noDraft = isBlank(d.draftText);
  return (
    <div class="section actions">
      <div class="section-title">{t("actions.title")}</div>
      <button class="acmain" disabled={off} onClick={() => c.draft()}>
        {t("actions.draft")}
      </button>
      <div class="action-chips">
        <button
          class={`chip-btn${s.selectedAction === "summarize" ? " sel" : ""}`}
          disabled={off}
          onClick={() => c.selectAction("summarize")}
        >
          {t("actions.summarize")}
        </button>
        <button
          class={`chip-btn${s.selectedAction === "rewrite" ? " sel" : ""}`}
          disabled={off || noDraft}
          title={noDraft ? t("note.draftFirst") : undefined}
          onClick={() => c.selectAction("rewrite")}
        >
          {t("actions.rewrite")}
        </button>
      </div>
    </div>
  );
}

function OutputPanel({ s, d, c, t }: Props) {
  if (s.output === "" && !d.outputStreaming) return null;
  const waiting = d.outputStreaming && (s.lastRun === "draft" || s.output === "");
  const [stage, said] = quiet(s, t, "stage.generating", d.outputStreaming, waiting);
  return (
    <div class="section output">
      <div class="section-title">{t(s.outputLabelKey)}</div>
      {s.lastRun === "draft" && s.draftOptions !== null && (
        <div class="tone-seg">
          {DRAFT_TAB_KEYS.map((key, i) => (
            <button
              key={key}
              class={i === s.selectedTab ? "on" : ""}
              aria-pressed={i === s.selectedTab}
              onClick={() => c.commitDraftTab(i)}
            >
              {t(key)}
            </button>
          ))}
        </div>
      )}
      {waiting ? (
        stage
      ) : (
        <div
          class={`out-body${d.outputStreaming ? " cursor" : ""}`}
          data-output-body={d.outputStreaming ? undefined : ""}
          tabIndex={-1}
          role="region"
          aria-label={t(s.outputLabelKey)}
        >
          {s.output}
        </div>
      )}
      <Polite>{said}</Polite>
      {!d.outputStreaming && s.outputIncomplete && <IncompleteMark text={t("out.incomplete")} />}
      {s.verdict !== null ? (
        <div class={`verdict ${s.verdict.kind}`}>{`${VERDICT_MARKS[s.verdict.kind]} ${s.verdict.text}`}</div>
      ) : (
        s.verdictBusy && <div class="checking thinking">{t("out.checking")}</div>
      )}
    </div>
  );
}

function SummaryPanel({ s, d, t }: Props) {
  const sections = parseSummary(s.output);
  const waiting = d.outputStreaming && sections.length === 0;
  const [stage, said] = quiet(s, t, "stage.generating", d.outputStreaming, waiting);
  return (
    <div class="section output summary">
      <div class="section-title">{t("out.summary")}</div>
      {waiting ? (
        stage
      ) : (
        <div
          class={`summary-sections${d.outputStreaming ? " cursor" : ""}`}
          data-output-body={d.outputStreaming ? undefined : ""}
          tabIndex={-1}
          role="region"
          aria-label={t("out.summary")}
        >
          {sections.map((x, i) => (
            <div key={i} class="summary-sec">
              {x.label !== "" && <div class="summary-lab">{x.label}</div>}
              <div class={x.label !== "" ? "summary-body" : "summary-body summary-plain"}>{x.body}</div>
            </div>
          ))}
        </div>
      )}
      <Polite>{said}</Polite>
      {!d.outputStreaming && s.outputIncomplete && <IncompleteMark text={t("out.incomplete")} />}
    </div>
  );
}

function ToneComposer({ s, c, t }: Props) {
  const field = useRef<HTMLInputElement>(null);
  // The popup brings the field into view itself (useReveal), the same way
  // in every page engine.
  useEffect(() => field.current?.focus({ preventScroll: true }), []);
  return (
    <div class="tone-composer">
      <input
        ref={field}
        type="text"
        value={s.toneInput}
        placeholder={t("ph.rewrite")}
        onInput={(e) => c.setTone((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          void c.runAction("rewrite");
        }}
      />
      <button class="chip-btn primary" disabled={s.busy} onClick={() => void c.runAction("rewrite")}>
        {t("actions.send")}
      </button>
    </div>
  );
}

function NotMentionedPrompt({ c, t }: Props) {
  return (
    <div class="warning-modal">
      <div>{`⚠️ ${t("warn.notMentioned")}`}</div>
      <div class="warning-actions">
        <button class="chip-btn primary" onClick={() => c.confirmDraft(true)}>
          {t("warn.continue")}
        </button>
        <button class="chip-btn" onClick={() => c.confirmDraft(false)}>
          {t("warn.cancel")}
        </button>
      </div>
    </div>
  );
}

// The two live regions stay in the page so that what appears in them is
// announced: errors at once, information when the reader is idle.
function NoticeLine(p: Props) {
  const kind = p.s.notice?.kind;
  return (
    <>
      <div class="live-slot" role="alert" aria-live="assertive">
        {kind !== undefined && kind !== "info" && <Notice {...p} />}
      </div>
      <Polite>{kind === "info" && <Notice {...p} />}</Polite>
    </>
  );
}

function Notice({ s, c, t }: Props) {
  const notice = s.notice;
  if (notice === null) return null;
  return (
    <div class="section notice">
      <div class={notice.kind === "info" ? "note info" : "note err"}>
        {`${notice.kind === "info" ? "ℹ️ " : "⚠️ "}${notice.text}`}
      </div>
      {notice.detail !== undefined && <div class="notice-detail">{notice.detail}</div>}
      {notice.kind === "conn-err" && <ModelErrorActions retry={s.lastRun !== null ? () => c.regenerate() : null} c={c} t={t} />}
    </div>
  );
}

// Retry, then Open Settings: the same order wherever a model call failed.
function ModelErrorActions({ retry, c, t }: { retry: (() => void) | null; c: PopupController; t: Props["t"] }) {
  return (
    <div class="notice-actions">
      {retry !== null && (
        <button class="chip-btn retry-btn" onClick={retry}>
          {t("note.retry")}
        </button>
      )}
      <button class="chip-btn" onClick={() => c.openSettings()}>
        {t("note.openSettings")}
      </button>
    </div>
  );
}

function BottomBar({ s, d, c, t }: Props) {
  return (
    <div class="bottombar">
      <button class="btn cta" disabled={s.busy || !d.canInsert} onClick={() => void c.insertReply()}>
        {t("bottom.insert")}
      </button>
      <div class="foot-hints">
        {s.lastRun === "draft" && s.draftOptions !== null && <span class="foot-kbd">⇥</span>}
        <span class="foot-kbd">{primaryKeyLabel("Enter", s.isWindows === true)}</span>
      </div>
      <div class="spacer" />
      {s.busy ? (
        <button class="btn icon" title={t("bottom.stop")} onClick={() => c.stopGeneration()}>
          ■
        </button>
      ) : (
        <button
          class="btn icon"
          title={t("bottom.regenerate")}
          disabled={s.lastRun === null}
          onClick={() => c.regenerate()}
        >
          ⟳
        </button>
      )}
    </div>
  );
}
