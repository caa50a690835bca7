// The logs window's model: the records polled from the in-app log, merged
// by sequence number, filtered by level and search, copied and cleared.
// The component renders this state and calls these operations.
import type { Bridge, Unlisten } from "./bridge";
import { every, type Cancel, type Clock } from "./clock";
import { loadConfig } from "./config";
import { applyTheme } from "./theme";
import { ViewStore } from "./view_store";

export const LOG_LEVELS = ["ERROR", "WARN", "INFO", "DEBUG"] as const;
export type LogLevel = (typeof LOG_LEVELS)[number];

export interface LogRecord {
  seq: number;
  ts: string;
  level: LogLevel;
  target: string;
  msg: string;
}

// The backend's queue holds as many.
export const MAX_LOG_LINES = 2000;
export const POLL_MS = 1000;
export const COPIED_MS = 1500;
// Closer than this to the bottom, the list keeps following new lines.
export const FOLLOW_PX = 80;

// What the view holds of the log: its lines, the highest number received,
// and the number up to which the user cleared (nothing at or below it is
// shown again).
export interface LogBook {
  lines: readonly LogRecord[];
  highest: number;
  cleared: number;
}

export const EMPTY_BOOK: LogBook = { lines: [], highest: 0, cleared: 0 };

function isRecord(value: unknown): value is LogRecord {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.seq === "number" &&
    typeof r.ts === "string" &&
    (LOG_LEVELS as readonly unknown[]).includes(r.level) &&
    typeof r.target === "string" &&
    typeof r.msg === "string"
  );
}

// One poll's answer taken in: records of other levels (TRACE) and ill-formed
// ones are dropped, as are cleared ones; a record already held is replaced,
// so overlapping polls never show a line twice, and batches that arrive out
// of order still end up sorted. Only the newest `cap` are kept.
export function receive(book: LogBook, answer: unknown, cap = MAX_LOG_LINES): LogBook {
  if (!Array.isArray(answer)) return book;
  const fresh = answer.filter(isRecord).filter((r) => r.seq > book.cleared);
  if (fresh.length === 0) return book;
  const bySeq = new Map(book.lines.map((r) => [r.seq, r]));
  for (const r of fresh) bySeq.set(r.seq, { seq: r.seq, ts: r.ts, level: r.level, target: r.target, msg: r.msg });
  const lines = [...bySeq.values()].sort((a, b) => a.seq - b.seq).slice(-cap);
  return { ...book, lines, highest: Math.max(book.highest, ...fresh.map((r) => r.seq)) };
}

// Everything received so far is gone for good.
export function clearBook(book: LogBook): LogBook {
  return { lines: [], highest: book.highest, cleared: book.highest };
}

// The lines of the enabled levels whose message or target holds the query
// (blanks around it ignored, any case).
export function shownLines(
  lines: readonly LogRecord[],
  levels: ReadonlySet<LogLevel>,
  query: string,
): readonly LogRecord[] {
  const q = query.trim().toLowerCase();
  return lines.filter(
    (r) => levels.has(r.level) && (q === "" || r.msg.toLowerCase().includes(q) || r.target.toLowerCase().includes(q)),
  );
}

// The form of the program's standard-error lines, one per record.
export function copyText(lines: readonly LogRecord[]): string {
  return lines.map((r) => `${r.ts} ${r.level} ${r.target}: ${r.msg}`).join("\n");
}

export function toggled(levels: ReadonlySet<LogLevel>, level: LogLevel): ReadonlySet<LogLevel> {
  const next = new Set(levels);
  if (!next.delete(level)) next.add(level);
  return next;
}

export interface LogsState {
  book: LogBook;
  levels: ReadonlySet<LogLevel>;
  query: string;
  shown: readonly LogRecord[];
  copied: boolean;
}

export const INITIAL_LOGS: LogsState = {
  book: EMPTY_BOOK,
  levels: new Set(LOG_LEVELS),
  query: "",
  shown: [],
  copied: false,
};

export class LogsController extends ViewStore<LogsState> {
  // Set while the page is visible: a hidden window asks nothing.
  #stopPolling: Cancel | null = null;
  #uncopy: Cancel = () => undefined;

  readonly #bridge: Bridge;
  readonly #clock: Clock;
  readonly #setTheme: typeof applyTheme;
  constructor(
    bridge: Bridge,
    clock: Clock,
    setTheme = applyTheme,
  ) {
    super(INITIAL_LOGS);
    this.#setTheme = setTheme;
    this.#bridge = bridge;
    this.#clock = clock;
  }

  #update(change: Partial<LogsState>): void {
    const next = { ...this.current, ...change };
    if (change.book || change.levels || change.query !== undefined) {
      next.shown = shownLines(next.book.lines, next.levels, next.query);
    }
    this.current = next;
    this.notify();
  }

  start(): Unlisten {
    this.alive = true;
    loadConfig(this.#bridge).then(
      (config) => this.alive && this.#setTheme(config.theme),
      () => undefined,
    );
    this.keep(this.#bridge.onVisibilityChange((visible) => (visible ? this.#startPolling() : this.#pausePolling())));
    if (this.#bridge.pageVisible()) this.#startPolling();
    return () => this.stop();
  }

  stop(): void {
    this.stopListening();
    this.#pausePolling();
    this.#uncopy();
  }

  // At once, then every second for as long as the page stays visible.
  #startPolling(): void {
    if (!this.alive || this.#stopPolling !== null) return;
    this.#poll();
    this.#stopPolling = every(this.#clock, POLL_MS, () => this.#poll());
  }

  #pausePolling(): void {
    this.#stopPolling?.();
    this.#stopPolling = null;
  }

  // Sent on time whether or not the last one answered; a failed poll asks
  // again from the same place next time.
  #poll(): void {
    this.#bridge.invoke("get_logs_since", { after: this.current.book.highest }).then(
      (answer) => {
        if (!this.alive) return;
        const book = receive(this.current.book, answer);
        if (book !== this.current.book) this.#update({ book });
      },
      () => undefined,
    );
  }

  toggleLevel(level: LogLevel): void {
    this.#update({ levels: toggled(this.current.levels, level) });
  }

  search(query: string): void {
    this.#update({ query });
  }

  async copy(): Promise<void> {
    this.#uncopy();
    try {
      await this.#bridge.writeClipboard(copyText(this.current.shown));
    } catch {
      if (this.alive) this.#update({ copied: false });
      return;
    }
    if (!this.alive) return;
    this.#update({ copied: true });
    this.#uncopy = this.#clock.after(COPIED_MS, () => this.#update({ copied: false }));
  }

  // The list empties whether or not the backend's queue did. A poll still
  // out brings back none of the cleared records, only newer ones.
  clear(): void {
    this.#update({ book: clearBook(this.current.book) });
    this.#bridge.invoke("clear_logs").catch(() => undefined);
  }
}
