import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { defaultConfigFor, type Config } from "./config";
import { FakeBridge } from "./fake_bridge";
import type { ActionItem } from "./reminders";
import { item } from "./reminders_test_support";
import { RemindersView } from "./views/RemindersView";

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const stored = (change: Partial<Config> = {}): Config => ({
  ...defaultConfigFor(true),
  onboarded: true,
  reminder: { enabled: true, time: "17:30" },
  ...change,
});
const MARCH_7 = () => new Date(2026, 2, 7, 9, 0);

const ITEMS = [
  item(1, "slack:#eng", { description: "Ship the build", assigner: "ana", deadline: "Friday" }),
  item(2, "zalo:Team", { deferredCount: 2 }),
  item(3, "whatsapp:Mum"),
  item(4, "teams:General"),
];

async function shown(items: ActionItem[] = ITEMS, config: Config = stored(), bridge = new FakeBridge("reminder")) {
  bridge.answer("list_reminders", items).answer("load_config", config, true);
  render(<RemindersView bridge={bridge} today={MARCH_7} />);
  await flush();
  return bridge;
}
const rows = () => [...document.querySelectorAll(".reminder-row")];
const descs = () => [...document.querySelectorAll(".reminder-desc")].map((d) => d.textContent);
const tab = (name: string) => document.getElementById(`reminder-tab-${name}`) as HTMLButtonElement;
const notes = () => [...document.querySelectorAll(".note")].map((n) => n.textContent);
const rowButton = (row: number, name: RegExp) =>
  [...rows()[row].querySelectorAll("button")].find((b) => name.test(b.textContent ?? "")) as HTMLButtonElement;

beforeEach(() => document.documentElement.removeAttribute("data-theme"));
afterEach(() => act(() => cleanup()));

describe("loading", () => {
  it("shows only the loading line until the first answer", () => {
    render(<RemindersView bridge={new FakeBridge("reminder")} />);
    expect(document.querySelector(".reminder")?.textContent).toBe("Loading…");
  });

  it("shows the heading, the tabs with their counts and every row of the three apps", async () => {
    const bridge = await shown(ITEMS, stored({ theme: "dark" }));
    expect(screen.getByRole("heading").textContent).toBe("📋 Action Items — 03/07");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["All", "Slack1", "Zalo1", "WhatsApp1"]);
    expect(descs()).toEqual(["⚠️ @ana: “Ship the build”", "⚠️ “task 2”", "⚠️ “task 3”"]);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(bridge.callsOf("list_reminders")).toHaveLength(1);
  });

  it("writes a row's details, each only where it has one", async () => {
    await shown();
    const meta = [...document.querySelectorAll(".reminder-meta")].map((m) => m.textContent ?? "");
    expect(meta[0]).toMatch(/^⏰ Friday·slack:#eng·Detected \d{1,2}:\d{2}\s?[AP]M·Not completed$/);
    expect(meta[1]).toMatch(/^zalo:Team·Detected .*·Not completed·deferred 2×$/);
    expect(rows()[2].querySelector(".reminder-badge, .reminder-deadline")).toBeNull();
  });

  it("speaks the configured language, with the date day first", async () => {
    await shown([], stored({ language: "de" }));
    expect(screen.getByRole("heading").textContent).toBe("📋 Aufgaben — 07/03");
    expect(notes()).toEqual(["Zurzeit keine Aufgaben."]);
    expect(document.querySelector(".reminder-tab-badge")).toBeNull();
  });

  it("a failed load keeps the last rows and offers a retry, which loads again", async () => {
    const bridge = await shown();
    bridge.fail("list_reminders", "boom");
    act(() => bridge.fire("action-items-changed"));
    await flush();
    expect(descs()).toHaveLength(3);
    expect(notes()).toEqual(["Couldn't load reminders. boom Retry"]);
    bridge.answer("list_reminders", [item(9, "zalo:x")]);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(descs()).toEqual(["⚠️ “task 9”"]);
    expect(notes()).toEqual([]);
  });

  it("a failed first load shows no empty-list line", async () => {
    const bridge = new FakeBridge("reminder").fail("list_reminders", "boom").answer("load_config", stored());
    render(<RemindersView bridge={bridge} />);
    await flush();
    expect(notes()).toEqual(["Couldn't load reminders. boom Retry"]);
  });

  it("takes the language from the configuration whatever the list does, and says why the list failed", async () => {
    const bridge = new FakeBridge("reminder").fail("list_reminders", "store locked").answer("load_config", stored({ language: "de", theme: "light" }));
    render(<RemindersView bridge={bridge} today={MARCH_7} />);
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("📋 Aufgaben — 07/03");
    expect(screen.getByRole("alert").textContent).toBe("Erinnerungen konnten nicht geladen werden. store locked");
    expect(screen.getByRole("tab", { name: "Alle" })).toBeTruthy();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("shows the list of a load whose configuration failed, with the configuration's reason", async () => {
    const bridge = await shown(ITEMS, stored({ language: "vi" }));
    bridge.answer("list_reminders", [item(9, "zalo:x")]).fail("load_config", "config.json: unexpected end");
    act(() => bridge.fire("action-items-changed"));
    await flush();
    expect(descs()).toEqual(["⚠️ “task 9”"]);
    // The language of the last good configuration stays.
    expect(screen.getByRole("alert").textContent).toBe("Không tải được nhắc nhở. config.json: unexpected end");
  });

  it("says a list that is no list is refused", async () => {
    const bridge = new FakeBridge("reminder").answer("list_reminders", { items: [] }).answer("load_config", stored());
    render(<RemindersView bridge={bridge} />);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't load reminders. invalid reminder list from backend");
  });

  it.each(["action-items-changed", "config-changed", "reminder-shown"])("reloads on %s", async (event) => {
    const bridge = await shown();
    bridge.answer("list_reminders", []);
    act(() => bridge.fire(event, null, "reminder"));
    await flush();
    expect(bridge.callsOf("list_reminders")).toHaveLength(2);
    expect(rows()).toHaveLength(0);
  });

  it("lists the items under the paused note, whose button opens the settings", async () => {
    const bridge = await shown(ITEMS, stored({ reminder: { enabled: false, time: "17:30" } }));
    expect(notes()[0]).toBe("Reminders are paused — enable in Settings. Open Settings");
    bridge.fail("open_settings", "no window");
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    await flush();
    expect(bridge.callsOf("open_settings")).toHaveLength(1);
    expect(rows()).toHaveLength(3);
  });
});

describe("chat text", () => {
  it("shows descriptions, assigners, sources and deadlines as text, never as markup", async () => {
    const html = '<img src=x onerror="window.hit=1"><b>bold</b>';
    await shown([item(1, `slack:${html}`, { description: html, assigner: html, deadline: html })]);
    expect(document.querySelector(".reminder-row img, .reminder-row b")).toBeNull();
    expect(descs()).toEqual([`⚠️ @${html}: “${html}”`]);
    expect(document.querySelector(".reminder-meta")?.textContent).toContain(`⏰ ${html}·slack:${html}·`);
  });
});

describe("tabs", () => {
  it("are a tab list whose selected tab alone is focusable and labels the list", async () => {
    await shown();
    fireEvent.click(tab("zalo"));
    await flush();
    expect(tab("zalo").getAttribute("aria-selected")).toBe("true");
    expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual([-1, -1, 0, -1]);
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe("reminder-tab-zalo");
    expect(descs()).toEqual(["⚠️ “task 2”"]);
  });

  it("move with the arrow keys, wrapping, taking the focus and cancelling the key", async () => {
    await shown();
    const path: string[] = [];
    tab("all").focus();
    for (const key of ["ArrowLeft", "ArrowRight", "ArrowRight", "ArrowLeft"]) {
      const cancelled = !fireEvent.keyDown(document.activeElement as Element, { key });
      await flush();
      path.push(`${document.activeElement?.id} ${cancelled}`);
    }
    expect(path).toEqual([
      "reminder-tab-whatsapp true",
      "reminder-tab-all true",
      "reminder-tab-slack true",
      "reminder-tab-all true",
    ]);
    expect(fireEvent.keyDown(tab("all"), { key: "Enter" })).toBe(true);
  });

  it("move from the tab that has the focus, not only from the selected one", async () => {
    await shown();
    tab("zalo").focus();
    fireEvent.keyDown(tab("zalo"), { key: "ArrowRight" });
    await flush();
    expect(document.activeElement?.id).toBe("reminder-tab-whatsapp");
    expect(tab("whatsapp").getAttribute("aria-selected")).toBe("true");
  });

  it("keep the selection over reloads and show the empty line for an empty tab", async () => {
    const bridge = await shown();
    fireEvent.click(tab("whatsapp"));
    bridge.answer("list_reminders", [item(1, "slack:#eng")]);
    act(() => bridge.fire("action-items-changed"));
    await flush();
    expect(tab("whatsapp").getAttribute("aria-selected")).toBe("true");
    expect(notes()).toEqual(["No action items right now."]);
  });
});

describe("row actions", () => {
  it("Done and Dismiss remove the row at once; Remind tomorrow shows the new count", async () => {
    const bridge = await shown();
    bridge.answer("complete_reminder", null).answer("dismiss_reminder", null).answer("defer_reminder", 3);
    fireEvent.click(rowButton(1, /Remind tomorrow/));
    await flush();
    expect(rows()[1].querySelector(".reminder-badge")?.textContent).toBe("deferred 3×");
    fireEvent.click(rowButton(0, /Done/));
    await flush();
    fireEvent.click(rowButton(1, /Dismiss/));
    await flush();
    expect(descs()).toEqual(["⚠️ “task 2”"]);
    expect(bridge.calls.filter((c) => c.command.endsWith("_reminder"))).toEqual([
      { command: "defer_reminder", args: { id: 2 } },
      { command: "complete_reminder", args: { id: 1 } },
      { command: "dismiss_reminder", args: { id: 3 } },
    ]);
    expect(bridge.callsOf("list_reminders")).toHaveLength(1);
  });

  it.each([
    [/Done/, "complete_reminder"],
    [/Remind tomorrow/, "defer_reminder"],
    [/Dismiss/, "dismiss_reminder"],
  ])("a failed %s shows the command's error, then reloads", async (name, command) => {
    const bridge = await shown();
    bridge.fail(command, "save failed: disk full");
    bridge.answer("list_reminders", ITEMS);
    fireEvent.click(rowButton(0, name));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("save failed: disk full");
    expect(bridge.callsOf("list_reminders")).toHaveLength(2);
    expect(descs()).toHaveLength(3);
    // The next action starts without it.
    bridge.answer("complete_reminder", null);
    fireEvent.click(rowButton(0, /Done/));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed opening shows its line until the next load; a good one clears it", async () => {
    const bridge = await shown(ITEMS, stored({ language: "de" }));
    bridge.fail("open_conversation", "unsupported", true);
    // Named by the text it shows, described by what it does, in the view's language.
    const open = () =>
      screen.getByRole("button", { name: /^⚠️ @ana: “Ship the build”/, description: "Unterhaltung öffnen" });
    fireEvent.click(open());
    await flush();
    expect(bridge.callsOf("open_conversation")[0].args).toEqual({ source: "slack:#eng" });
    expect(notes()).toEqual(["Die Unterhaltung ließ sich nicht öffnen."]);
    expect(screen.getByRole("alert").textContent).toBe("Die Unterhaltung ließ sich nicht öffnen.");
    bridge.answer("open_conversation", null);
    fireEvent.click(open());
    await flush();
    expect(notes()).toEqual([]);
  });
});

describe("the rows for assistive technology", () => {
  it("name each action button with its action, then the row's text", async () => {
    await shown(ITEMS, stored({ language: "de" }));
    const names = [...rows()[0].querySelectorAll(".reminder-actions button")].map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["Erledigt: Ship the build", "Morgen erinnern: Ship the build", "Verwerfen: Ship the build"]);
    // The icons are not read out.
    expect(rows()[0].querySelector(".r-done")?.textContent).toBe("✅ Erledigt");
    expect(rows()[0].querySelector(".r-done [aria-hidden=true]")?.textContent).toBe("✅");
  });
});

describe("a save that failed", () => {
  const DISK_FULL = "write action items: No space left on device";

  it("is shown at each load, whoever saved, until a save succeeds", async () => {
    const bridge = new FakeBridge("reminder").answer("reminder_save_error", DISK_FULL);
    await shown(ITEMS, stored(), bridge);
    expect(screen.getByRole("alert").textContent).toBe(
      `Couldn't save the reminders, so changes are lost when you quit: ${DISK_FULL}`,
    );
    expect(descs()).toHaveLength(3);
    bridge.answer("list_reminders", ITEMS).answer("reminder_save_error", null);
    act(() => bridge.fire("action-items-changed"));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("is said once when a row action failed on it, in the view's language", async () => {
    const bridge = new FakeBridge("reminder").answer("reminder_save_error", null);
    await shown(ITEMS, stored({ language: "vi" }), bridge);
    bridge.fail("complete_reminder", DISK_FULL).answer("list_reminders", ITEMS).answer("reminder_save_error", DISK_FULL);
    fireEvent.click(rowButton(0, /✅/));
    await flush();
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      `Không lưu được nhắc nhở; thay đổi sẽ mất khi thoát: ${DISK_FULL}`,
    ]);
  });

  it("is not asked for by a backend that cannot answer: the list shows as ever", async () => {
    const bridge = new FakeBridge("reminder").fail("reminder_save_error", "unknown command", true);
    await shown(ITEMS, stored(), bridge);
    expect(descs()).toHaveLength(3);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
