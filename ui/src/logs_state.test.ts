import { describe, expect, it } from "vitest";

import { defaultConfigFor } from "./config";
import { FakeBridge } from "./fake_bridge";
import {
  EMPTY_BOOK,
  LOG_LEVELS,
  LogsController,
  clearBook,
  copyText,
  receive,
  shownLines,
  toggled,
  type LogBook,
  type LogLevel,
  type LogRecord,
} from "./logs_state";
import { ManualClock } from "./manual_clock";

const rec = (seq: number, change: Partial<LogRecord> = {}): LogRecord => ({
  seq,
  ts: `2026-12-16T17:00:${String(seq % 60).padStart(2, "0")}+01:00`,
  level: "WARN",
  target: "talvex::reminder_loop",
  msg: `message ${seq}`,
  ...change,
});
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => rec(from + i));
const seqs = (book: LogBook) => book.lines.map((r) => r.seq);
const take = (...answers: unknown[]) => answers.reduce<LogBook>((book, a) => receive(book, a), EMPTY_BOOK);

describe("merging polled batches", () => {
  it("overlapping polls leave each record once, in order", () => {
    const book = take(range(1, 7), range(5, 7), range(5, 9));
    expect(seqs(book)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(book.highest).toBe(9);
  });

  it("batches that arrive out of order end up sorted, and the highest only grows", () => {
    const book = take([rec(8), rec(6)], range(3, 5), [rec(7)]);
    expect(seqs(book)).toEqual([3, 4, 5, 6, 7, 8]);
    expect(book.highest).toBe(8);
  });

  it("a record delivered again replaces the one held", () => {
    const book = take([rec(4)], [rec(4, { msg: "again" })]);
    expect(book.lines).toEqual([rec(4, { msg: "again" })]);
  });

  it.each<[string, unknown]>([
    ["TRACE", rec(9, { level: "TRACE" as LogLevel })],
    ["an unknown level", rec(9, { level: "warn" as LogLevel })],
    ["null", null],
    ["a seq that is text", { ...rec(9), seq: "9" }],
    ["no msg", { seq: 9, ts: "t", level: "WARN", target: "x" }],
    ["a target that is a number", { ...rec(9), target: 3 }],
  ])("drops a record with %s, which does not raise the highest either", (_name, bad) => {
    const book = take([rec(2), bad, rec(3)]);
    expect(seqs(book)).toEqual([2, 3]);
    expect(book.highest).toBe(3);
  });

  it.each([null, {}, "[]", 7])("ignores an answer that is no list (%j)", (answer) => {
    const before = take(range(1, 2));
    expect(receive(before, answer)).toBe(before);
  });

  it("keeps the 2,000 with the highest numbers", () => {
    const book = take(range(1, 1500), range(1001, 2001));
    expect(book.lines).toHaveLength(2000);
    expect(book.lines[0].seq).toBe(2);
    expect(book.lines[1999].seq).toBe(2001);
    // A late batch of old records cannot push newer ones out.
    expect(seqs(receive(book, [rec(1)]))[0]).toBe(2);
  });

  it("keeps only what the check reads: extra keys of a record are left out", () => {
    const book = take([{ ...rec(1), extra: "<b>x</b>" }]);
    expect(book.lines[0]).toEqual(rec(1));
  });
});

describe("clearing", () => {
  it("a cleared record never comes back, newer ones still do", () => {
    const cleared = clearBook(take(range(1, 7)));
    expect(cleared).toEqual({ lines: [], highest: 7, cleared: 7 });
    const after = receive(cleared, range(5, 9));
    expect(seqs(after)).toEqual([8, 9]);
    expect(after.highest).toBe(9);
  });
});

describe("shown lines", () => {
  const lines = [
    rec(1, { level: "ERROR", target: "talvex::uia", msg: "read failed" }),
    rec(2, { level: "WARN", target: "talvex::shell", msg: "UIA tree is empty" }),
    rec(3, { level: "INFO", target: "talvex::ai", msg: "model listed", ts: "uia-in-the-stamp" }),
    rec(4, { level: "DEBUG", target: "talvex::Uia_probe", msg: "tick" }),
  ];
  const all = new Set(LOG_LEVELS);
  const shown = (levels: ReadonlySet<LogLevel>, query: string) => shownLines(lines, levels, query).map((r) => r.seq);

  it.each<[string, ReadonlySet<LogLevel>, string, number[]]>([
    ["everything at first", all, "", [1, 2, 3, 4]],
    ["the enabled levels only", new Set<LogLevel>(["ERROR", "DEBUG"]), "", [1, 4]],
    ["nothing with every level off", new Set<LogLevel>(), "", []],
    ["target or message, any case, blanks trimmed", all, "  UIA ", [1, 2, 4]],
    ["never the stamp or the level", all, "error", []],
    ["a query within the enabled levels", new Set<LogLevel>(["WARN"]), "uia", [2]],
    ["a blank query as none", all, "   ", [1, 2, 3, 4]],
  ])("%s", (_name, levels, query, expected) => {
    expect(shown(levels, query)).toEqual(expected);
  });

  it("a level toggles off and on again", () => {
    const off = toggled(all, "WARN");
    expect([...off]).not.toContain("WARN");
    expect(toggled(off, "WARN").has("WARN")).toBe(true);
    expect(all.has("WARN")).toBe(true);
  });

  it("copies in the standard-error form, no line break at the end", () => {
    const text = copyText([rec(1, { msg: "two\nlines" }), rec(2, { level: "ERROR", target: "t", msg: "<b>x</b>" })]);
    expect(text).toBe(
      "2026-12-16T17:00:01+01:00 WARN talvex::reminder_loop: two\nlines\n2026-12-16T17:00:02+01:00 ERROR t: <b>x</b>",
    );
  });
});

// A controller started on a backend whose polls stay open until answered.
function started(config: unknown = null, visible = true) {
  const bridge = new FakeBridge("logs");
  bridge.visible = visible;
  if (config) bridge.answer("load_config", config);
  else bridge.fail("load_config", "config.json: access denied");
  const clock = new ManualClock();
  const themes: string[] = [];
  const controller = new LogsController(bridge, clock, (t) => void themes.push(t));
  const stop = controller.start();
  const afters = () => bridge.callsOf("get_logs_since").map((c) => c.args.after);
  const answer = async (records: unknown) => {
    bridge.resolvePending("get_logs_since", records);
    await Promise.resolve();
  };
  return { bridge, clock, controller, stop, afters, answer, themes };
}
const shownSeqs = (c: LogsController) => c.state.shown.map((r) => r.seq);

describe("the logs window's polling", () => {
  it("asks from 0 at once, then every second from the highest seen, answered or not", async () => {
    const { clock, afters, answer } = started();
    expect(afters()).toEqual([0]);
    await answer(range(1, 3));
    clock.advance(1000);
    expect(afters()).toEqual([0, 3]);
    // Unanswered: the next poll still goes out on time, from the same place.
    clock.advance(1000);
    expect(afters()).toEqual([0, 3, 3]);
  });

  it("two overlapping polls that both answer 5 to 7 show each once", async () => {
    const { clock, controller, answer } = started();
    await answer(range(1, 4));
    clock.advance(1000);
    clock.advance(1000);
    await answer(range(5, 7));
    await answer(range(5, 7));
    expect(shownSeqs(controller)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it("a failed poll is ignored and the next asks again from the same highest", async () => {
    const { bridge, clock, controller, afters, answer } = started();
    await answer(range(1, 2));
    clock.advance(1000);
    bridge.rejectPending("get_logs_since", "gone");
    await Promise.resolve();
    clock.advance(1000);
    expect(afters()).toEqual([0, 2, 2]);
    expect(shownSeqs(controller)).toEqual([1, 2]);
  });

  it("polls only while the page is visible, at once when it shows again", async () => {
    const { bridge, clock, stop, afters, answer } = started(null, false);
    clock.advance(5000);
    expect(afters()).toEqual([]);
    expect(clock.pending()).toBe(0);
    bridge.setVisible(true);
    expect(afters()).toEqual([0]);
    await answer(range(1, 4));
    clock.advance(1000);
    expect(afters()).toEqual([0, 4]);
    bridge.setVisible(false);
    clock.advance(10_000);
    expect(afters()).toEqual([0, 4]);
    expect(clock.pending()).toBe(0);
    // Shown again: one poll at once from the highest seen, then the rate.
    bridge.setVisible(true);
    bridge.setVisible(true);
    expect(afters()).toEqual([0, 4, 4]);
    clock.advance(1000);
    expect(afters()).toEqual([0, 4, 4, 4]);
    stop();
    expect(bridge.visibilityListenerCount()).toBe(0);
    bridge.setVisible(true);
    clock.advance(5000);
    expect(afters()).toHaveLength(4);
  });

  it("stops polling when the view goes, and drops answers that come later", async () => {
    const { bridge, clock, controller, stop, answer } = started();
    stop();
    await answer(range(1, 3));
    clock.advance(5000);
    expect(bridge.callsOf("get_logs_since")).toHaveLength(1);
    expect(controller.state.shown).toEqual([]);
    expect(clock.pending()).toBe(0);
  });

  it.each<[string, unknown, string[]]>([
    ["a stored configuration", { ...defaultConfigFor(true), theme: "dark" }, ["dark"]],
    ["an invalid answer", { theme: "dark" }, []],
    ["a failed load", null, []],
  ])("loads the configuration once and applies the theme of %s", async (_name, config, themes) => {
    const s = started(config);
    await new Promise((r) => setTimeout(r, 0));
    s.clock.advance(3000);
    expect(s.themes).toEqual(themes);
    expect(s.bridge.callsOf("load_config")).toHaveLength(1);
  });
});

describe("Clear in the logs window", () => {
  it.each([
    ["succeeds", true],
    ["fails", false],
  ])("empties the list when clear_logs %s; cleared lines stay away", async (_name, succeeds) => {
    const { bridge, clock, controller, afters, answer } = started();
    if (succeeds) bridge.answer("clear_logs", null);
    else bridge.fail("clear_logs", "poisoned");
    await answer(range(1, 5));
    // A poll is out when the user clears; it answers with old and new records.
    clock.advance(1000);
    controller.clear();
    expect(controller.state.shown).toEqual([]);
    expect(bridge.callsOf("clear_logs")).toHaveLength(1);
    // Of its answer only the records newer than all seen before the clear
    // show; the next poll asks from the highest seen since.
    await answer(range(3, 7));
    expect(shownSeqs(controller)).toEqual([6, 7]);
    clock.advance(1000);
    expect(afters().at(-1)).toBe(7);
    await answer([rec(4), rec(8)]);
    expect(shownSeqs(controller)).toEqual([6, 7, 8]);
  });
});

describe("Copy in the logs window", () => {
  it("copies the shown lines only, reads Copied for 1.5 s", async () => {
    const { bridge, clock, controller, answer } = started();
    await answer([rec(1, { msg: "keep" }), rec(2, { msg: "drop" }), rec(3, { level: "ERROR", msg: "keep too" })]);
    controller.search("KEEP");
    await controller.copy();
    expect(bridge.clipboard).toEqual([copyText([rec(1, { msg: "keep" }), rec(3, { level: "ERROR", msg: "keep too" })])]);
    expect(controller.state.copied).toBe(true);
    clock.advance(1499);
    expect(controller.state.copied).toBe(true);
    clock.advance(1);
    expect(controller.state.copied).toBe(false);
  });

  it("a second copy starts the 1.5 s again; a failed one reads Copy", async () => {
    const { bridge, clock, controller } = started();
    await controller.copy();
    clock.advance(1000);
    await controller.copy();
    clock.advance(1000);
    expect(controller.state.copied).toBe(true);
    bridge.clipboardFails = true;
    await controller.copy();
    expect(controller.state.copied).toBe(false);
  });
});
