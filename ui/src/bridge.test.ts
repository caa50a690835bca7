import { describe, expect, it } from "vitest";

import { sequencer, shellBridge, type ShellWire } from "./bridge";

// The shell's side of the wire, in memory: JSON texts in and out.
function wireStub() {
  const sent: { command: string; args: string }[] = [];
  const answers: Record<string, { ok: boolean; json: string }> = {};
  const receivers = new Map<number, (index: number, json: string) => void>();
  const listeners = new Map<number, { event: string; here: boolean; handler: (json: string) => void }>();
  const emitted: [string, string][] = [];
  let nextListener = 1;
  const wire: ShellWire = {
    label: "settings",
    invoke(command, args) {
      sent.push({ command, args });
      const a = answers[command] ?? { ok: false, json: JSON.stringify(`Command ${command} not found`) };
      return a.ok ? Promise.resolve(a.json) : Promise.reject(a.json);
    },
    listen(event, here, handler) {
      listeners.set(nextListener, { event, here, handler });
      return Promise.resolve(nextListener++);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    emit(event, payload) {
      emitted.push([event, payload]);
      return Promise.resolve();
    },
    openChannel: (id, receive) => void receivers.set(id, receive),
    closeChannel: (id) => void receivers.delete(id),
    hideWindow: () => Promise.resolve(),
    startDragging: () => Promise.resolve(),
    openUrl: (url) => (url.startsWith("https://") ? Promise.resolve() : Promise.reject(`url not allowed: ${url}`)),
  };
  return { wire, sent, answers, receivers, listeners, emitted };
}

describe("shellBridge", () => {
  it("sends arguments as JSON text and reads the answer", async () => {
    const stub = wireStub();
    stub.answers.is_windows = { ok: true, json: "true" };
    const bridge = shellBridge(stub.wire);
    expect(bridge.label).toBe("settings");
    expect(await bridge.invoke("is_windows")).toBe(true);
    expect(stub.sent).toEqual([{ command: "is_windows", args: "{}" }]);
  });

  it("rejects with the program's error value", async () => {
    const stub = wireStub();
    const bridge = shellBridge(stub.wire);
    await expect(bridge.invoke("nope")).rejects.toBe("Command nope not found");
    await expect(bridge.openUrl("file:///etc/passwd")).rejects.toBe("url not allowed: file:///etc/passwd");
  });

  it("passes a streaming channel as {\"__channel__\": id} and delivers its messages in order", async () => {
    const stub = wireStub();
    stub.answers.read_thread_full = { ok: true, json: '"done"' };
    const bridge = shellBridge(stub.wire);
    const got: unknown[] = [];
    const progress = bridge.channel<{ collected: number }>((m) => got.push(m));
    const second = bridge.channel<string>(() => undefined);
    expect(second.id).not.toBe(progress.id);
    await bridge.invoke("read_thread_full", { generation: 7, target: null, onProgress: progress });
    expect(JSON.parse(stub.sent[0].args)).toEqual({
      generation: 7,
      target: null,
      onProgress: { __channel__: progress.id },
    });
    const receive = stub.receivers.get(progress.id)!;
    receive(1, '{"collected":2}');
    expect(got).toEqual([]);
    receive(0, '{"collected":1}');
    receive(2, '{"collected":3}');
    expect(got).toEqual([{ collected: 1 }, { collected: 2 }, { collected: 3 }]);
    progress.close();
    expect(stub.receivers.has(progress.id)).toBe(false);
  });

  it("listens here or anywhere, and removes its listener", async () => {
    const stub = wireStub();
    const bridge = shellBridge(stub.wire);
    const got: unknown[] = [];
    const off = await bridge.listenHere("popup-shown", (p) => got.push(p));
    await bridge.listen("config-changed", (p) => got.push(p));
    expect([...stub.listeners.values()].map((l) => [l.event, l.here])).toEqual([
      ["popup-shown", true],
      ["config-changed", false],
    ]);
    [...stub.listeners.values()][0].handler('{"trigger":"hotkey"}');
    expect(got).toEqual([{ trigger: "hotkey" }]);
    off();
    expect(stub.listeners.size).toBe(1);
    await bridge.emit("config-changed");
    expect(stub.emitted).toEqual([["config-changed", "null"]]);
  });
});

describe("sequencer", () => {
  it("holds early messages and drops repeats", () => {
    const got: string[] = [];
    const put = sequencer<string>((m) => got.push(m));
    put(2, "c");
    put(0, "a");
    expect(got).toEqual(["a"]);
    put(2, "c again");
    put(0, "a again");
    put(1, "b");
    put(3, "d");
    expect(got).toEqual(["a", "b", "c", "d"]);
  });
});
