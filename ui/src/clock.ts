// The one clock every timer of the views runs on, so a test can move time
// by hand instead of waiting for it.
import { createContext } from "preact";

export type Cancel = () => void;

export interface Clock {
  // Runs `run` once, `ms` from now, unless cancelled first.
  after(ms: number, run: () => void): Cancel;
}

export const systemClock: Clock = {
  after(ms, run) {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
};

export const ClockContext = createContext<Clock>(systemClock);

// Runs `run` every `ms` until cancelled (each run waits for the last one's
// turn, so a slow answer never piles up timers).
export function every(clock: Clock, ms: number, run: () => void): Cancel {
  let cancel: Cancel = () => undefined;
  let live = true;
  const tick = () => {
    if (!live) return;
    run();
    if (live) cancel = clock.after(ms, tick);
  };
  cancel = clock.after(ms, tick);
  return () => {
    live = false;
    cancel();
  };
}
