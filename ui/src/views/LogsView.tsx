// The logs window: the program's log as a live list with level filters, a
// search, copy and clear. Its texts are fixed English; log messages are
// program text and reach the page only as text nodes.
import { useContext, useLayoutEffect, useRef } from "preact/hooks";

import type { Bridge } from "../bridge";
import { ClockContext } from "../clock";
import { FOLLOW_PX, LOG_LEVELS, LogsController, type LogsState } from "../logs_state";
import "./logs.css";
import { useController } from "./use_controller";

export function LogsView({ bridge }: { bridge: Bridge }) {
  const clock = useContext(ClockContext);
  const [c, s] = useController<LogsState, LogsController>(() => new LogsController(bridge, clock));
  const list = useRef<HTMLDivElement>(null);

  // Measured once the new lines are on the page: a list near its bottom
  // stays at the bottom, one scrolled further up stays where it is.
  useLayoutEffect(() => {
    const el = list.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_PX) el.scrollTop = el.scrollHeight;
  }, [s.shown]);

  return (
    <div class="logs-view" data-view="LogsView">
      <div class="logs-toolbar">
        <div class="logs-levels">
          {LOG_LEVELS.map((level) => (
            <label key={level} class="logs-level">
              <input type="checkbox" checked={s.levels.has(level)} onChange={() => c.toggleLevel(level)} />
              {level}
            </label>
          ))}
        </div>
        <input
          class="logs-search"
          type="text"
          placeholder="Search…"
          spellcheck={false}
          value={s.query}
          onInput={(e) => c.search(e.currentTarget.value)}
        />
        <button class="chip-btn" onClick={() => void c.copy()}>
          {s.copied ? "Copied" : "Copy"}
        </button>
        <button class="chip-btn" onClick={() => c.clear()}>
          Clear
        </button>
      </div>
      <div class="logs-list" ref={list}>
        {s.shown.length === 0 ? (
          <div class="logs-empty">No log lines.</div>
        ) : (
          s.shown.map((r) => (
            <div key={r.seq} class={`logs-line logs-${r.level.toLowerCase()}`}>
              <span class="logs-ts">{r.ts}</span> <span class="logs-lvl">{r.level}</span>{" "}
              <span class="logs-target">{r.target}:</span> <span class="logs-msg">{r.msg}</span>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
