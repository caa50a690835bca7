import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";

import { App } from "./App";
import { ClockContext } from "./clock";
import { FakeBridge } from "./fake_bridge";
import { ManualClock } from "./manual_clock";

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

afterEach(() => act(() => cleanup()));

function shown() {
  const bridge = new FakeBridge("logs").fail("load_config", "denied");
  const clock = new ManualClock();
  render(
    <ClockContext.Provider value={clock}>
      <App bridge={bridge} />
    </ClockContext.Provider>,
  );
  const answer = async (records: unknown) => {
    bridge.resolvePending("get_logs_since", records);
    await flush();
  };
  return { bridge, clock, answer };
}
const lines = () => [...document.querySelectorAll(".logs-line")].map((l) => l.textContent);

describe("the logs window", () => {
  it("shows the toolbar and the empty line until records come, listening for no event", async () => {
    const { bridge } = shown();
    await flush();
    expect(bridge.listenerCount()).toBe(0);
    expect(bridge.callsOf("get_logs_since").map((c) => c.args)).toEqual([{ after: 0 }]);
    expect(document.querySelector("[data-view]")?.getAttribute("data-view")).toBe("LogsView");
    const boxes = [...document.querySelectorAll<HTMLInputElement>(".logs-level input")];
    expect(boxes.map((b) => [b.parentElement?.textContent, b.checked])).toEqual([
      ["ERROR", true],
      ["WARN", true],
      ["INFO", true],
      ["DEBUG", true],
    ]);
    expect(screen.getByPlaceholderText("Search…")).toBeTruthy();
    expect([...document.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Copy", "Clear"]);
    expect(screen.getByText("No log lines.")).toBeTruthy();
  });

  it("shows a message holding HTML as its literal text", async () => {
    const { answer } = shown();
    const msg = '<img src=x onerror="window.hit=1"><b>bold</b>\nnext line';
    await answer([{ seq: 1, ts: "2026-12-16T17:00:00+01:00", level: "ERROR", target: "talvex::<i>x</i>", msg }]);
    expect(lines()).toEqual([`2026-12-16T17:00:00+01:00 ERROR talvex::<i>x</i>: ${msg}`]);
    expect(document.querySelector(".logs-list img, .logs-list b, .logs-list i")).toBeNull();
    expect(document.querySelector(".logs-line")?.className).toBe("logs-line logs-error");
  });

  it("filters by level and search, and Clear empties the list", async () => {
    const { bridge, answer } = shown();
    bridge.answer("clear_logs", null);
    await answer([
      { seq: 1, ts: "a", level: "ERROR", target: "t", msg: "first" },
      { seq: 2, ts: "b", level: "WARN", target: "t", msg: "second" },
    ]);
    fireEvent.click(screen.getByLabelText("ERROR"));
    expect(lines()).toEqual(["b WARN t: second"]);
    fireEvent.input(screen.getByPlaceholderText("Search…"), { target: { value: "first" } });
    expect(screen.getByText("No log lines.")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("ERROR"));
    expect(lines()).toEqual(["a ERROR t: first"]);
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await flush();
    expect(lines()).toEqual([]);
    expect(bridge.callsOf("clear_logs")).toHaveLength(1);
  });
});
