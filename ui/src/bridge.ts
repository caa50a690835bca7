// The one module that knows the shell. Every other module takes a `Bridge`
// as a value, so tests hand in the fake one (fake_bridge.ts).
//
// The shell hosts the page and, before any script of the page runs, puts
// one object on `window.__TALVEX_SHELL__` (`ShellWire` below). JSON crosses
// it as text, as it crosses the shell seam of the backend: the bridge
// writes arguments and payloads and reads answers, errors and messages.
// A streaming channel is a number the page chooses; in a command's
// arguments it is written {"__channel__": id}, and the shell delivers the
// channel's messages with their sequence numbers (0, 1, 2, ...).

export interface ShellWire {
  // The label of the window this page runs in.
  readonly label: string;
  // Resolves with the result's JSON text; rejects with the error's JSON text.
  invoke(command: string, argsJson: string): Promise<string>;
  // `thisWindow`: only emissions sent to this window or to every window;
  // otherwise every emission of the event. Resolves with a listener id.
  listen(event: string, thisWindow: boolean, handler: (payloadJson: string) => void): Promise<number>;
  unlisten(id: number): Promise<void>;
  // To every listener of the event in every window, this page's included.
  emit(event: string, payloadJson: string): Promise<void>;
  // Registers the page's receiver of channel `id`, before the command that
  // carries it is called; `close` drops it.
  openChannel(id: number, receive: (index: number, json: string) => void): void;
  closeChannel(id: number): void;
  hideWindow(): Promise<void>;
  startDragging(): Promise<void>;
  openUrl(url: string): Promise<void>;
  // The shell's notification facility: whether permission is granted.
  notificationGranted?(): Promise<boolean>;
}

declare global {
  interface Window {
    __TALVEX_SHELL__?: ShellWire;
  }
}

export type Unlisten = () => void;
type PageWindow = Window & typeof globalThis;
export type NotificationPermissionState = "default" | "granted" | "denied";

// A streaming channel: pass the object itself as a command argument.
export class Channel<T> {
  // The type of its messages, for the caller's handler only.
  declare readonly message?: T;
  readonly #dispose: () => void;
  constructor(
    readonly id: number,
    dispose: () => void,
  ) {
    this.#dispose = dispose;
  }
  close(): void {
    this.#dispose();
  }
  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

export interface Bridge {
  readonly label: string;
  // Rejects with the command's error value (a text from the program).
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  // Resolves with the operation that removes the listener.
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  listenHere(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  // Messages reach `receive` in the order the backend sent them.
  channel<T>(receive: (message: T) => void): Channel<T>;
  hideWindow(): Promise<void>;
  startDragging(): Promise<void>;
  // Tells `handler` whenever this window gains or loses the focus.
  onFocusChange(handler: (focused: boolean) => void): Unlisten;
  // Whether the page is on screen (its window shown), by the page's own
  // visibility state, and a handler told of each change.
  pageVisible(): boolean;
  onVisibilityChange(handler: (visible: boolean) => void): Unlisten;
  openUrl(url: string): Promise<void>;
  notificationPermission(): NotificationPermissionState;
  // Asked while the page's own state is still "default".
  shellNotificationGranted(): Promise<boolean>;
  requestNotificationPermission(): Promise<NotificationPermissionState>;
  showNotification(title: string, body: string): void;
  writeClipboard(text: string): Promise<void>;
}

// Puts messages back in sequence: one that arrives early waits until those
// before it have been handled.
export function sequencer<T>(receive: (message: T) => void): (index: number, message: T) => void {
  let next = 0;
  const early = new Map<number, T>();
  return (index, message) => {
    if (index < next || early.has(index)) return;
    early.set(index, message);
    while (early.has(next)) {
      const m = early.get(next) as T;
      early.delete(next);
      next += 1;
      receive(m);
    }
  };
}

function parseOr(json: string): unknown {
  try {
    return JSON.parse(json);
  } catch {
    return json;
  }
}

// Errors from the shell arrive as JSON text; the program rejects with a
// string, and a view shows it as it is.
function readError(error: unknown): unknown {
  return typeof error === "string" ? parseOr(error) : error;
}

export function shellBridge(wire: ShellWire, win: PageWindow = window): Bridge {
  let nextChannel = 1;
  const listen = (thisWindow: boolean) => async (
    event: string,
    handler: (payload: unknown) => void,
  ): Promise<Unlisten> => {
    const id = await wire.listen(event, thisWindow, (payload) => handler(parseOr(payload)));
    return () => void wire.unlisten(id).catch(() => undefined);
  };
  return {
    label: wire.label,
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      let answer: string;
      try {
        answer = await wire.invoke(command, JSON.stringify(args));
      } catch (error) {
        throw readError(error);
      }
      return JSON.parse(answer) as T;
    },
    listen: listen(false),
    listenHere: listen(true),
    emit: (event, payload = null) => wire.emit(event, JSON.stringify(payload)),
    channel<T>(receive: (message: T) => void): Channel<T> {
      const id = nextChannel++;
      const ordered = sequencer<string>((json) => receive(JSON.parse(json) as T));
      wire.openChannel(id, ordered);
      return new Channel<T>(id, () => wire.closeChannel(id));
    },
    hideWindow: () => wire.hideWindow(),
    startDragging: () => wire.startDragging(),
    onFocusChange(handler) {
      const focus = () => handler(true);
      const blur = () => handler(false);
      win.addEventListener("focus", focus);
      win.addEventListener("blur", blur);
      return () => {
        win.removeEventListener("focus", focus);
        win.removeEventListener("blur", blur);
      };
    },
    pageVisible: () => win.document.visibilityState === "visible",
    onVisibilityChange(handler) {
      const changed = () => handler(win.document.visibilityState === "visible");
      win.document.addEventListener("visibilitychange", changed);
      return () => win.document.removeEventListener("visibilitychange", changed);
    },
    openUrl: (url) => wire.openUrl(url),
    notificationPermission: () =>
      "Notification" in win ? (win.Notification.permission as NotificationPermissionState) : "denied",
    // A shell without the facility grants nothing.
    shellNotificationGranted: () => (wire.notificationGranted ? wire.notificationGranted() : Promise.resolve(false)),
    async requestNotificationPermission() {
      if (!("Notification" in win)) return "denied";
      return (await win.Notification.requestPermission()) as NotificationPermissionState;
    },
    showNotification(title, body) {
      new win.Notification(title, { body });
    },
    // The standard clipboard needs a secure context; the program serves its
    // pages from one, so this is the only clipboard path.
    writeClipboard: (text) => win.navigator.clipboard.writeText(text),
  };
}

// The bridge of the page's own shell; fails loudly when there is none, as a
// page opened outside the program has nothing to talk to.
export function pageBridge(win: PageWindow = window): Bridge {
  const wire = win.__TALVEX_SHELL__;
  if (!wire) throw new Error("no shell: the page runs outside Talvex");
  return shellBridge(wire, win);
}
