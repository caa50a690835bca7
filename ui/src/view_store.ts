import type { Unlisten } from "./bridge";

// What every view's controller shares: its state, the components that
// render it, and the event listeners it holds while it is started.
export class ViewStore<S> {
  protected current: S;
  protected alive = false;
  #subscribers: ((state: S) => void)[] = [];
  #unlisteners: Unlisten[] = [];

  constructor(initial: S) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  subscribe(subscriber: (state: S) => void): Unlisten {
    this.#subscribers.push(subscriber);
    return () => {
      this.#subscribers = this.#subscribers.filter((s) => s !== subscriber);
    };
  }

  protected notify(): void {
    for (const s of [...this.#subscribers]) s(this.current);
  }

  // A listener whose registration answers after the controller stopped is
  // let go at once.
  protected readonly keep = (unlisten: Unlisten): void => {
    if (this.alive) this.#unlisteners.push(unlisten);
    else unlisten();
  };

  protected stopListening(): void {
    this.alive = false;
    for (const unlisten of this.#unlisteners.splice(0)) unlisten();
  }
}
