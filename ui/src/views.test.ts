import { expect, it } from "vitest";

import { viewForLabel } from "./views";

it("chooses the view by window label, the main view for any other", () => {
  const cases: [string, string][] = [
    ["main", "MainView"],
    ["settings", "SettingsView"],
    ["reminder", "RemindersView"],
    ["logs", "LogsView"],
    ["reminders", "MainView"],
    ["Settings", "MainView"],
    ["", "MainView"],
    ["constructor", "MainView"],
    ["toString", "MainView"],
  ];
  for (const [label, view] of cases) expect(viewForLabel(label), label).toBe(view);
});
