// A clock for tests: time moves only when the test says so.
import type { Cancel, Clock } from "./clock";

interface Timer {
  at: number;
  seq: number;
  run: () => void;
}

export class ManualClock implements Clock {
  now = 0;
  #timers: Timer[] = [];
  #seq = 0;

  after(ms: number, run: () => void): Cancel {
    const timer = { at: this.now + ms, seq: this.#seq++, run };
    this.#timers.push(timer);
    return () => {
      this.#timers = this.#timers.filter((t) => t !== timer);
    };
  }

  // Moves time forward, running every timer that falls due, in order.
  advance(ms: number): void {
    const end = this.now + ms;
    for (;;) {
      const due = this.#timers
        .filter((t) => t.at <= end)
        .sort((a, b) => a.at - b.at || a.seq - b.seq)[0];
      if (!due) break;
      this.#timers = this.#timers.filter((t) => t !== due);
      this.now = due.at;
      due.run();
    }
    this.now = end;
  }

  pending(): number {
    return this.#timers.length;
  }
}
