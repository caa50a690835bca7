// What the reminders window lists: the due action items as the backend
// answers them, which of them each tab shows, and how dates and times are
// written for the interface language.

import { uiLanguage } from "./i18n";

export interface ActionItem {
  id: number;
  description: string;
  source: string;
  assigner: string;
  deadline: string;
  detectedAt: number;
  status: string;
  deferredCount: number;
}

export const TABS = ["all", "slack", "zalo", "whatsapp"] as const;
export type Tab = (typeof TABS)[number];
export type App = Exclude<Tab, "all">;

const isText = (v: unknown): v is string => typeof v === "string";
const isWhole = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;

// The answer of `list_reminders`; null when it is not a list. A record
// missing a field the window reads is left out.
export function readItems(answer: unknown): ActionItem[] | null {
  if (!Array.isArray(answer)) return null;
  return answer.filter(
    (v): v is ActionItem =>
      typeof v === "object" &&
      v !== null &&
      isWhole(v.id) &&
      isText(v.description) &&
      isText(v.source) &&
      isText(v.assigner) &&
      isText(v.deadline) &&
      typeof v.detectedAt === "number" &&
      isText(v.status) &&
      isWhole(v.deferredCount),
  );
}

// The text of the conversation key before its first ':'.
export function appOf(item: ActionItem): string {
  const colon = item.source.indexOf(":");
  return colon < 0 ? item.source : item.source.slice(0, colon);
}

function isApp(app: string): app is App {
  return app === "slack" || app === "zalo" || app === "whatsapp";
}

// Items of the chat apps (isApp) that are not cancelled, in list order.
export function visibleItems(items: readonly ActionItem[]): ActionItem[] {
  return items.filter((i) => isApp(appOf(i)) && i.status !== "cancelled");
}

export function rowsOf(items: readonly ActionItem[], tab: Tab): ActionItem[] {
  const visible = visibleItems(items);
  return tab === "all" ? visible : visible.filter((i) => appOf(i) === tab);
}

// The badge count of each app tab ("all" has none).
export function tabCounts(items: readonly ActionItem[]): Record<App, number> {
  const counts = { slack: 0, zalo: 0, whatsapp: 0 };
  for (const i of visibleItems(items)) counts[appOf(i) as App] += 1;
  return counts;
}

// Arrow Right and Arrow Left move through the tabs, wrapping around; any
// other key moves nothing.
export function tabAfterKey(tab: Tab, key: string): Tab | null {
  const step = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
  if (step === 0) return null;
  return TABS[(TABS.indexOf(tab) + step + TABS.length) % TABS.length];
}

// Day and month with two digits each; month first in English only.
export function headingDate(language: string, date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const day = two(date.getDate());
  const month = two(date.getMonth() + 1);
  return uiLanguage(language) === "en" ? `${month}/${day}` : `${day}/${month}`;
}

// The local clock time of a detection, as the language writes an hour and
// a two-digit minute.
export function detectedTime(language: string, unixSeconds: number): string {
  return new Date(unixSeconds * 1000).toLocaleTimeString(uiLanguage(language), {
    hour: "numeric",
    minute: "2-digit",
  });
}

// The row that takes the focus when the focused row leaves the list: the
// next one that is still shown, else the nearest one before it; null when
// none of the rows shown before is left.
export function rowAfterRemoval(before: readonly number[], after: readonly number[], removed: number): number | null {
  const left = new Set(after);
  const at = before.indexOf(removed);
  if (at < 0) return after[0] ?? null;
  const next = before.slice(at + 1).find((id) => left.has(id));
  if (next !== undefined) return next;
  return [...before.slice(0, at)].reverse().find((id) => left.has(id)) ?? null;
}
