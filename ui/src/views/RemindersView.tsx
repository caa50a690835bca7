// The reminders window: renders the controller's state. Descriptions,
// assigners and sources come from chats and the model, so they reach the
// page only as text nodes.
import { useLayoutEffect, useRef } from "preact/hooks";

import type { Bridge } from "../bridge";
import { fill, translate } from "../i18n";
import { SOURCE_NAMES } from "../popup/sources";
import {
  TABS,
  detectedTime,
  headingDate,
  rowAfterRemoval,
  rowsOf,
  tabAfterKey,
  tabCounts,
  type ActionItem,
  type App,
  type Tab,
} from "../reminders";
import { RemindersController, type RemindersState } from "../reminders_state";
import "./reminders.css";
import { useController } from "./use_controller";

const tabId = (tab: Tab) => `reminder-tab-${tab}`;
const OPEN_HINT_ID = "reminder-open-hint";
const Dot = () => <span class="reminder-dot">·</span>;

// The row's buttons: each named with its action and the row's text, so a
// screen reader tells the rows' buttons apart.
const ACTIONS = [
  { part: "complete", class: "r-done", icon: "✅", key: "reminder.complete" },
  { part: "defer", class: "r-defer", icon: "🔔", key: "reminder.defer" },
  { part: "dismiss", class: "r-dismiss", icon: "❌", key: "reminder.dismiss" },
] as const;

interface RowProps {
  item: ActionItem;
  c: RemindersController;
  language: string;
  t: (key: string) => string;
}

function Row({ item, c, language, t }: RowProps) {
  return (
    <div class="reminder-row" data-item={item.id}>
      {/* Named by its own text, which it shows; what it does is its description. */}
      <button
        class="reminder-open"
        data-part="open"
        aria-describedby={OPEN_HINT_ID}
        onClick={() => void c.openConversation(item.source)}
      >
        <span class="reminder-desc">
          ⚠️ {item.assigner !== "" && `@${item.assigner}: `}“{item.description}”
        </span>
        <span class="reminder-meta">
          {item.deadline !== "" && (
            <>
              <span class="reminder-deadline">⏰ {item.deadline}</span>
              <Dot />
            </>
          )}
          <span>{item.source}</span>
          <Dot />
          <span>{fill(t("reminder.detectedAt"), "{time}", detectedTime(language, item.detectedAt))}</span>
          <Dot />
          <span>{t("reminder.notCompleted")}</span>
          {item.deferredCount > 0 && (
            <>
              <Dot />
              <span class="reminder-badge">{fill(t("reminder.deferred"), "{n}", String(item.deferredCount))}</span>
            </>
          )}
        </span>
      </button>
      <div class="reminder-actions">
        {ACTIONS.map((a) => (
          <button
            key={a.part}
            class={a.class}
            data-part={a.part}
            aria-label={`${t(a.key)}: ${item.description}`}
            onClick={() => void c.act(a.part, item.id)}
          >
            <span aria-hidden="true">{a.icon}</span> {t(a.key)}
          </button>
        ))}
      </div>
    </div>
  );
}

export function RemindersView({ bridge, today = () => new Date() }: { bridge: Bridge; today?: () => Date }) {
  const [c, s] = useController<RemindersState, RemindersController>(() => new RemindersController(bridge));
  const t = (key: string) => translate(s.language, key);
  const root = useRef<HTMLDivElement>(null);
  // The control that last took the focus, and its row's item and part
  // when it is a row's button.
  const focused = useRef<{ el: Element; id: number | null; part: string | null } | null>(null);
  const shownIds = useRef<number[]>([]);
  const rows = s.status === "loading" ? [] : rowsOf(s.items, s.tab);
  // A control that leaves the page with the focus on it hands the focus
  // on, never to the page itself: a row's button (Done, Dismiss, a reload)
  // to the same button of the next row, else of the row before; anything
  // else (Retry once the list is back) and a last row to the selected tab.
  useLayoutEffect(() => {
    const ids = rows.map((i) => i.id);
    const before = shownIds.current;
    shownIds.current = ids;
    const was = focused.current;
    const active = document.activeElement;
    // Only a focus that was lost: one the user moved elsewhere stays.
    if (was === null || was.el.isConnected || (active !== null && active !== document.body)) return;
    focused.current = null;
    const target = was.id === null ? null : rowAfterRemoval(before, ids, was.id);
    const el =
      target === null
        ? document.getElementById(tabId(s.tab))
        : root.current?.querySelector<HTMLElement>(`[data-item="${target}"] [data-part="${was.part}"]`);
    el?.focus();
  });
  const onFocusIn = (e: FocusEvent) => {
    const el = e.target as HTMLElement;
    const row = el.closest?.("[data-item]");
    const part = el.getAttribute?.("data-part") ?? null;
    focused.current = { el, id: row && part ? Number(row.getAttribute("data-item")) : null, part };
  };
  if (s.status === "loading") {
    return (
      <div class="reminder" data-view="RemindersView">
        <p class="note info">{t("reminder.loading")}</p>
      </div>
    );
  }
  const counts = tabCounts(s.items);
  // The keys move on from the tab that has the focus.
  const onKey = (from: Tab, e: KeyboardEvent) => {
    const next = tabAfterKey(from, e.key);
    if (next === null) return;
    e.preventDefault();
    c.selectTab(next);
    document.getElementById(tabId(next))?.focus();
  };
  return (
    <div class="reminder" data-view="RemindersView" ref={root} onFocusIn={onFocusIn}>
      <span id={OPEN_HINT_ID} hidden>
        {t("reminder.open.label")}
      </span>
      <h1 class="reminder-heading">
        📋 {t("reminder.heading")} — {headingDate(s.language, today())}
      </h1>
      <div class="reminder-tabs" role="tablist">
        {TABS.map((tab) => {
          const selected = tab === s.tab;
          const count = tab === "all" ? 0 : counts[tab as App];
          return (
            <button
              key={tab}
              id={tabId(tab)}
              role="tab"
              aria-selected={selected}
              tabIndex={selected ? 0 : -1}
              class={selected ? "reminder-tab active" : "reminder-tab"}
              onClick={() => c.selectTab(tab)}
              onKeyDown={(e) => onKey(tab, e)}
            >
              {tab === "all" ? t("reminder.filter.all") : SOURCE_NAMES[tab]}
              {count > 0 && <span class="reminder-tab-badge">{count}</span>}
            </button>
          );
        })}
      </div>
      {!s.enabled && (
        <div class="note info reminder-paused">
          {t("reminder.paused")} <button onClick={() => c.openSettings()}>{t("reminder.openSettings")}</button>
        </div>
      )}
      {s.status === "error" && (
        <div class="note err">
          <span role="alert">
            {t("reminder.error")}
            {s.loadError !== null && (
              <>
                {" "}
                <span class="note-detail">{s.loadError}</span>
              </>
            )}
          </span>{" "}
          <button onClick={() => void c.load()}>{t("reminder.retry")}</button>
        </div>
      )}
      {s.openError !== null && (
        <div class="note err" role="alert">
          {s.openError}
        </div>
      )}
      {s.notice !== null && s.notice !== s.saveError && (
        <div class="note err reminder-notice" role="alert">
          {s.notice}
        </div>
      )}
      {s.saveError !== null && (
        <div class="note err reminder-save-error" role="alert">
          {fill(t("reminder.saveFailed"), "{error}", s.saveError)}
        </div>
      )}
      <div class="reminder-list" role="tabpanel" aria-labelledby={tabId(s.tab)}>
        {s.status === "ready" && rows.length === 0 && <p class="note info">{t("reminder.empty")}</p>}
        {rows.map((item) => (
          <Row key={item.id} item={item} c={c} language={s.language} t={t} />
        ))}
      </div>
    </div>
  );
}
