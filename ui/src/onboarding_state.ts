// The onboarding's steps and the moves between them.
import type { TextKey } from "./locales";
import type { BackendHealth } from "./connection";

export type StepId = "welcome" | "install" | "connect" | "permission" | "reminder";

export const ONBOARDING_STEPS: readonly { id: StepId; railKey: TextKey }[] = [
  { id: "welcome", railKey: "onboard.rail.welcome" },
  { id: "install", railKey: "onboard.rail.install" },
  { id: "connect", railKey: "onboard.rail.connect" },
  { id: "permission", railKey: "onboard.rail.permission" },
  { id: "reminder", railKey: "onboard.rail.reminder" },
];

// Windows needs no accessibility permission, so it skips that step.
export function stepsFor(isWindows: boolean): StepId[] {
  return ONBOARDING_STEPS.map((s) => s.id).filter((id) => !(isWindows && id === "permission"));
}

export interface Progress {
  current: number;
  furthest: number;
  warning: boolean;
}

export const START: Progress = { current: 0, furthest: 0, warning: false };

export function goTo(progress: Progress, index: number): Progress {
  return { current: index, furthest: Math.max(progress.furthest, index), warning: false };
}

export function back(progress: Progress): Progress {
  return progress.current > 0 ? goTo(progress, progress.current - 1) : progress;
}

// "Next →": the connect step warns until a test has answered connected.
export function next(progress: Progress, steps: readonly StepId[], health: BackendHealth | null): Progress {
  if (progress.current >= steps.length - 1) return progress;
  if (steps[progress.current] === "connect" && !health?.connected) return { ...progress, warning: true };
  return goTo(progress, progress.current + 1);
}

export function continueAnyway(progress: Progress, steps: readonly StepId[]): Progress {
  return progress.current < steps.length - 1 ? goTo(progress, progress.current + 1) : progress;
}

export function dismissWarning(progress: Progress): Progress {
  return { ...progress, warning: false };
}

export type RailMark = "done" | "current" | "open" | "locked";

export interface RailEntry {
  id: StepId;
  railKey: TextKey;
  mark: RailMark;
  // "✓" for a done step, else the step's number.
  dot: string;
  enabled: boolean;
}

// Steps before the current one are done; later ones reached before stay
// open with their numbers; the rest are locked.
export function railEntries(progress: Progress, steps: readonly StepId[]): RailEntry[] {
  return steps.map((id, i) => {
    const railKey = ONBOARDING_STEPS.find((s) => s.id === id)!.railKey;
    const mark: RailMark =
      i < progress.current ? "done" : i === progress.current ? "current" : i <= progress.furthest ? "open" : "locked";
    return { id, railKey, mark, dot: mark === "done" ? "✓" : String(i + 1), enabled: mark !== "locked" };
  });
}

export const REMINDER_PRESETS: readonly { key: TextKey; time: string }[] = [
  { key: "onboard.reminder.preset4", time: "16:00" },
  { key: "onboard.reminder.preset5", time: "17:00" },
  { key: "onboard.reminder.preset6", time: "18:00" },
];

export interface ServerGuide {
  name: string;
  website: string | null;
  steps: { key: TextKey; command: boolean }[];
}

export const MODEL_SERVER_GUIDES: readonly ServerGuide[] = [
  {
    name: "LM Studio",
    website: "https://lmstudio.ai/",
    steps: [
      { key: "guide.lmstudio.1", command: false },
      { key: "guide.lmstudio.2", command: false },
      { key: "guide.lmstudio.3", command: false },
    ],
  },
  {
    name: "Ollama",
    website: "https://ollama.com/",
    steps: [
      { key: "guide.ollama.1", command: false },
      { key: "guide.ollama.2", command: true },
      { key: "guide.ollama.3", command: true },
    ],
  },
  {
    name: "9router",
    website: null,
    steps: [
      { key: "guide.9router.1", command: true },
      { key: "guide.9router.2", command: true },
      { key: "guide.9router.3", command: false },
    ],
  },
];

// Timers of the onboarding and its panels, in milliseconds.
export const PERMISSION_POLL_MS = 1500;
export const PERMISSION_ADVANCE_MS = 700;
export const COPIED_MS = 2000;
export const FAILED_ADDRESS_MS = 6000;
