// A bridge for tests: it records every call, answers commands on cue (at
// once from a table, or later by hand), and lets the test play the backend
// and the other windows (events, channel messages, focus).

import {
  Channel,
  sequencer,
  type Bridge,
  type NotificationPermissionState,
  type Unlisten,
} from "./bridge";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

interface Pending {
  command: string;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

interface Listener {
  event: string;
  here: boolean;
  handler: (payload: unknown) => void;
}

export class FakeBridge implements Bridge {
  readonly calls: Call[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  readonly opened: string[] = [];
  readonly clipboard: string[] = [];
  readonly notifications: { title: string; body: string }[] = [];
  hidden = 0;
  dragged = 0;
  // Opening a link and writing the clipboard fail while these are set.
  openFails = false;
  clipboardFails = false;
  permission: NotificationPermissionState = "default";
  // What the shell's facility answers while `permission` is "default".
  shellGranted: boolean | "fail" = false;
  // What a permission request gives ("fail": the request fails).
  requestAnswer: NotificationPermissionState | "fail" | null = null;
  permissionRequests = 0;
  // Called when the page emits, before the event reaches any listener.
  onEmit: (event: string, payload: unknown) => void = () => undefined;

  #answers = new Map<string, Answer[]>();
  #standing = new Map<string, Answer>();
  #pending: Pending[] = [];
  #listeners: Listener[] = [];
  #channels = new Map<number, (index: number, message: unknown) => void>();
  #nextChannel = 1;
  #focusHandlers: ((focused: boolean) => void)[] = [];
  #visibilityHandlers: ((visible: boolean) => void)[] = [];
  // The page's visibility; `setVisible` changes it and tells the handlers.
  visible = true;

  constructor(readonly label = "main") {}

  // The next call of `command` answers this (once); `always` answers every call.
  answer(command: string, value: unknown, always = false): this {
    return this.#cue(command, { ok: true, value }, always);
  }
  fail(command: string, error: unknown, always = false): this {
    return this.#cue(command, { ok: false, error }, always);
  }
  #cue(command: string, answer: Answer, always: boolean): this {
    if (always) this.#standing.set(command, answer);
    else this.#answers.set(command, [...(this.#answers.get(command) ?? []), answer]);
    return this;
  }

  // Calls without a cue stay open until the test answers them, oldest first.
  resolvePending(command: string, value: unknown): void {
    this.#takePending(command).resolve(value);
  }
  rejectPending(command: string, error: unknown): void {
    this.#takePending(command).reject(error);
  }
  pendingCount(command: string): number {
    return this.#pending.filter((p) => p.command === command).length;
  }
  #takePending(command: string): Pending {
    const i = this.#pending.findIndex((p) => p.command === command);
    if (i < 0) throw new Error(`no pending call of ${command}`);
    return this.#pending.splice(i, 1)[0];
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((c) => c.command === command);
  }

  invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    // Written and read back as the shell would: channels become their ids.
    this.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    const queued = this.#answers.get(command);
    const answer = queued?.shift() ?? this.#standing.get(command);
    if (answer) return answer.ok ? Promise.resolve(answer.value as T) : Promise.reject(answer.error);
    return new Promise<T>((resolve, reject) => {
      this.#pending.push({ command, resolve: resolve as (v: unknown) => void, reject });
    });
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    return this.#addListener({ event, here: false, handler });
  }
  listenHere(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    return this.#addListener({ event, here: true, handler });
  }
  #addListener(listener: Listener): Promise<Unlisten> {
    this.#listeners.push(listener);
    return Promise.resolve(() => {
      this.#listeners = this.#listeners.filter((l) => l !== listener);
    });
  }
  listenerCount(event?: string): number {
    return this.#listeners.filter((l) => event === undefined || l.event === event).length;
  }

  // The backend or another page sends an event: to this window (`to` is its
  // label), to another window, or to every window (no `to`).
  fire(event: string, payload: unknown = null, to?: string): void {
    for (const l of [...this.#listeners]) {
      if (l.event !== event) continue;
      if (l.here && to !== undefined && to !== this.label) continue;
      l.handler(payload);
    }
  }

  emit(event: string, payload: unknown = null): Promise<void> {
    this.emitted.push({ event, payload });
    this.onEmit(event, payload);
    this.fire(event, payload);
    return Promise.resolve();
  }

  channel<T>(receive: (message: T) => void): Channel<T> {
    const id = this.#nextChannel++;
    this.#channels.set(id, sequencer<unknown>((m) => receive(m as T)));
    return new Channel<T>(id, () => this.#channels.delete(id));
  }
  // The backend sends message number `index` on channel `id`.
  send(id: number, index: number, message: unknown): void {
    this.#channels.get(id)?.(index, message);
  }
  openChannels(): number[] {
    return [...this.#channels.keys()];
  }

  hideWindow(): Promise<void> {
    this.hidden += 1;
    return Promise.resolve();
  }
  startDragging(): Promise<void> {
    this.dragged += 1;
    return Promise.resolve();
  }
  onFocusChange(handler: (focused: boolean) => void): Unlisten {
    this.#focusHandlers.push(handler);
    return () => {
      this.#focusHandlers = this.#focusHandlers.filter((h) => h !== handler);
    };
  }
  setFocused(focused: boolean): void {
    for (const h of [...this.#focusHandlers]) h(focused);
  }
  pageVisible(): boolean {
    return this.visible;
  }
  onVisibilityChange(handler: (visible: boolean) => void): Unlisten {
    this.#visibilityHandlers.push(handler);
    return () => {
      this.#visibilityHandlers = this.#visibilityHandlers.filter((h) => h !== handler);
    };
  }
  setVisible(visible: boolean): void {
    this.visible = visible;
    for (const h of [...this.#visibilityHandlers]) h(visible);
  }
  visibilityListenerCount(): number {
    return this.#visibilityHandlers.length;
  }
  openUrl(url: string): Promise<void> {
    this.opened.push(url);
    return this.openFails ? Promise.reject(new Error("no opener")) : Promise.resolve();
  }
  notificationPermission(): NotificationPermissionState {
    return this.permission;
  }
  shellNotificationGranted(): Promise<boolean> {
    return this.shellGranted === "fail" ? Promise.reject(new Error("no facility")) : Promise.resolve(this.shellGranted);
  }
  requestNotificationPermission(): Promise<NotificationPermissionState> {
    this.permissionRequests += 1;
    if (this.requestAnswer === "fail") return Promise.reject(new Error("request failed"));
    return Promise.resolve(this.requestAnswer ?? this.permission);
  }
  showNotification(title: string, body: string): void {
    this.notifications.push({ title, body });
  }
  writeClipboard(text: string): Promise<void> {
    if (this.clipboardFails) return Promise.reject(new Error("clipboard denied"));
    this.clipboard.push(text);
    return Promise.resolve();
  }
}
