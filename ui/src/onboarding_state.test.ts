import { describe, expect, it } from "vitest";

import type { BackendHealth } from "./connection";
import {
  START,
  back,
  continueAnyway,
  dismissWarning,
  goTo,
  next,
  railEntries,
  stepsFor,
  type Progress,
} from "./onboarding_state";

const WINDOWS = stepsFor(true);
const connected: BackendHealth = { connected: true, models: [] };
const disconnected: BackendHealth = { connected: false, models: [] };

describe("the steps", () => {
  it("leaves the permission out on Windows only", () => {
    expect(WINDOWS).toEqual(["welcome", "install", "connect", "reminder"]);
    expect(stepsFor(false)).toEqual(["welcome", "install", "connect", "permission", "reminder"]);
  });
});

describe("moving between steps", () => {
  const atConnect: Progress = { current: 2, furthest: 2, warning: false };

  it.each<[string, BackendHealth | null, Progress]>([
    ["no test", null, { ...atConnect, warning: true }],
    ["a test answering disconnected", disconnected, { ...atConnect, warning: true }],
    ["a connected test without models", connected, { current: 3, furthest: 3, warning: false }],
  ])("Next on connect with %s", (_name, health, after) => {
    expect(next(atConnect, WINDOWS, health)).toEqual(after);
  });

  it("moves on elsewhere whatever the test says, and stops at the last step", () => {
    expect(next(START, WINDOWS, null)).toEqual({ current: 1, furthest: 1, warning: false });
    const last = goTo(START, 3);
    expect(next(last, WINDOWS, null)).toBe(last);
  });

  it("the warning: continue moves on, test now only hides it, any move hides it", () => {
    const warned = next(atConnect, WINDOWS, null);
    expect(continueAnyway(warned, WINDOWS)).toEqual({ current: 3, furthest: 3, warning: false });
    expect(dismissWarning(warned)).toEqual(atConnect);
    expect(goTo(warned, 0)).toEqual({ current: 0, furthest: 2, warning: false });
    expect(back(warned)).toEqual({ current: 1, furthest: 2, warning: false });
  });

  it("Back does nothing on the first step", () => {
    expect(back(START)).toBe(START);
  });
});

describe("the rail", () => {
  const view = (p: Progress) => railEntries(p, WINDOWS).map((e) => [e.mark, e.dot, e.enabled]);

  it("marks done, current, reached and locked steps", () => {
    expect(view(START)).toEqual([
      ["current", "1", true],
      ["locked", "2", false],
      ["locked", "3", false],
      ["locked", "4", false],
    ]);
    expect(view({ current: 2, furthest: 2, warning: false })).toEqual([
      ["done", "✓", true],
      ["done", "✓", true],
      ["current", "3", true],
      ["locked", "4", false],
    ]);
  });

  it("going back keeps the reached steps open, with their numbers", () => {
    const backAtWelcome = goTo({ current: 2, furthest: 2, warning: false }, 0);
    expect(view(backAtWelcome)).toEqual([
      ["current", "1", true],
      ["open", "2", true],
      ["open", "3", true],
      ["locked", "4", false],
    ]);
  });

  it("labels the steps of each platform", () => {
    expect(railEntries(START, stepsFor(false)).map((e) => e.railKey)).toEqual([
      "onboard.rail.welcome",
      "onboard.rail.install",
      "onboard.rail.connect",
      "onboard.rail.permission",
      "onboard.rail.reminder",
    ]);
  });
});
