// A scripted shell for the popup: the backend's generation counter,
// streaming channels the test feeds, and calls the test answers by hand.
// Runs in the page before its own script (page.addInitScript).
export function installPopupShell(scenario) {
  const listeners = new Map();
  const receivers = new Map();
  let nextListener = 1;
  let counter = 0;
  window.__shell = {
    calls: [],
    pending: [],
    hidden: 0,
    dragged: 0,
    fire(event, payload, to) {
      for (const l of listeners.values()) {
        if (l.event !== event) continue;
        if (l.thisWindow && to !== undefined && to !== scenario.label) continue;
        l.handler(JSON.stringify(payload));
      }
    },
    send(channel, index, message) {
      receivers.get(channel)?.(index, JSON.stringify(message));
    },
    answer(command, value) {
      const i = this.pending.findIndex((p) => p.command === command);
      if (i < 0) throw new Error(`no pending ${command}`);
      this.pending.splice(i, 1)[0].resolve(JSON.stringify(value));
    },
    pendingArgs(command) {
      return this.pending.filter((p) => p.command === command).map((p) => JSON.parse(p.args));
    },
    answers: scenario.answers,
  };
  const shell = window.__shell;
  window.__TALVEX_SHELL__ = {
    label: scenario.label,
    invoke(command, args) {
      shell.calls.push([command, JSON.parse(args)]);
      if (command === "begin_generation") return Promise.resolve(String(++counter));
      if (command === "cancel_generation") {
        counter += 1;
        return Promise.resolve("null");
      }
      const a = shell.answers[command];
      if (a) return a.ok ? Promise.resolve(JSON.stringify(a.value)) : Promise.reject(JSON.stringify(a.value));
      if (scenario.held.includes(command)) {
        return new Promise((resolve, reject) => shell.pending.push({ command, args, resolve, reject }));
      }
      return Promise.reject(JSON.stringify(`Command ${command} not found`));
    },
    listen(event, thisWindow, handler) {
      listeners.set(nextListener, { event, thisWindow, handler });
      return Promise.resolve(nextListener++);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    emit(event, payload) {
      shell.fire(event, JSON.parse(payload));
      return Promise.resolve();
    },
    openChannel: (id, receive) => void receivers.set(id, receive),
    closeChannel: (id) => void receivers.delete(id),
    hideWindow() {
      shell.hidden += 1;
      return Promise.resolve();
    },
    startDragging() {
      shell.dragged += 1;
      return Promise.resolve();
    },
    openUrl: () => Promise.resolve(),
  };
}
