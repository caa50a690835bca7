// Frames and timers, so that tests can play them by hand.
export interface Scheduler {
  // Runs `run` at the next animation frame, or at once without frames.
  frame(run: () => void): void;
  // Runs `run` after `ms`; gives the operation that cancels it.
  after(ms: number, run: () => void): () => void;
  now(): number;
}

export const pageScheduler: Scheduler = {
  frame(run) {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => run());
    else run();
  },
  after(ms, run) {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
  now: () => Date.now(),
};
