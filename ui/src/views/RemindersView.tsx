// The reminders window: renders the controller's state. Descriptions,
// assigners and sources come from chats and the model, so they reach the
// page only as text nodes.
import type { Bridge } from "../bridge";
import { fill, translate } from "../i18n";
import { SOURCE_NAMES } from "../popup/sources";
import {
  TABS,
  detectedTime,
  headingDate,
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
const Dot = () => <span class="reminder-dot">·</span>;

interface RowProps {
  item: ActionItem;
  c: RemindersController;
  language: string;
  t: (key: string) => string;
}

function Row({ item, c, language, t }: RowProps) {
  return (
    <div class="reminder-row">
      <button
        class="reminder-open"
        aria-label={fill(t("reminder.open.label"), "{text}", item.description)}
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
        <button class="r-done" onClick={() => void c.act("complete", item.id)}>✅ {t("reminder.complete")}</button>
        <button class="r-defer" onClick={() => void c.act("defer", item.id)}>🔔 {t("reminder.defer")}</button>
        <button class="r-dismiss" onClick={() => void c.act("dismiss", item.id)}>❌ {t("reminder.dismiss")}</button>
      </div>
    </div>
  );
}

export function RemindersView({ bridge, today = () => new Date() }: { bridge: Bridge; today?: () => Date }) {
  const [c, s] = useController<RemindersState, RemindersController>(() => new RemindersController(bridge));
  const t = (key: string) => translate(s.language, key);
  if (s.status === "loading") {
    return (
      <div class="reminder" data-view="RemindersView">
        <p class="note info">{t("reminder.loading")}</p>
      </div>
    );
  }
  const counts = tabCounts(s.items);
  const rows = rowsOf(s.items, s.tab);
  // The keys move on from the tab that has the focus.
  const onKey = (from: Tab, e: KeyboardEvent) => {
    const next = tabAfterKey(from, e.key);
    if (next === null) return;
    e.preventDefault();
    c.selectTab(next);
    document.getElementById(tabId(next))?.focus();
  };
  return (
    <div class="reminder" data-view="RemindersView">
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
          {t("reminder.error")} <button onClick={() => void c.load()}>{t("reminder.retry")}</button>
        </div>
      )}
      {s.openError !== null && <div class="note err">{s.openError}</div>}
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
