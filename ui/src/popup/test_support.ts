// For tests: the four channel descriptors as `list_channels` answers them
// (the backend's tests hold its answer to the same file), a fake bridge with
// the backend's generation counter, and frames and timers played by hand.
import descriptorTable from "../../../tests/fixtures/channel_descriptors.json?raw";
import { FakeBridge } from "../fake_bridge";
import type { Scheduler } from "./scheduler";
import type { ChannelInfo } from "./sources";

export const CHANNELS: ChannelInfo[] = JSON.parse(descriptorTable).descriptors;

// Frames and timers played by hand.
export class ManualScheduler implements Scheduler {
  time = 1_000_000;
  private frames: (() => void)[] = [];
  private timers: { at: number; run: () => void; done: boolean }[] = [];
  frame(run: () => void): void {
    this.frames.push(run);
  }
  pendingFrames(): number {
    return this.frames.length;
  }
  runFrames(): void {
    for (const run of this.frames.splice(0)) run();
  }
  after(ms: number, run: () => void): () => void {
    const timer = { at: this.time + ms, run, done: false };
    this.timers.push(timer);
    return () => void (timer.done = true);
  }
  advance(ms: number): void {
    this.time += ms;
    for (const t of this.timers) {
      if (t.done || t.at > this.time) continue;
      t.done = true;
      t.run();
    }
  }
  now(): number {
    return this.time;
  }
}

// The fake bridge with the backend's generation counter.
export class Backend extends FakeBridge {
  counter = 0;
  override invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    if (command === "begin_generation") this.answer(command, ++this.counter);
    if (command === "cancel_generation") {
      this.counter += 1;
      this.answer(command, null);
    }
    return super.invoke<T>(command, args);
  }
}

