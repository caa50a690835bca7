// Which view a window shows, decided once from its label.

export type ViewName = "MainView" | "SettingsView" | "RemindersView" | "LogsView";

export const VIEW_BY_LABEL: Readonly<Record<string, ViewName>> = {
  settings: "SettingsView",
  reminder: "RemindersView",
  logs: "LogsView",
  main: "MainView",
};

// "main", and any label the table does not name, shows the main view.
export function viewForLabel(label: string): ViewName {
  return Object.hasOwn(VIEW_BY_LABEL, label) ? VIEW_BY_LABEL[label] : "MainView";
}
