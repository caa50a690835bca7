import type { Bridge } from "./bridge";
import { viewForLabel } from "./views";
import { LogsView } from "./views/LogsView";
import { MainView } from "./views/MainView";
import { RemindersView } from "./views/RemindersView";
import { SettingsView } from "./views/SettingsView";

// The view of this window, chosen once from its label.
export function App({ bridge }: { bridge: Bridge }) {
  switch (viewForLabel(bridge.label)) {
    case "MainView":
      return <MainView bridge={bridge} />;
    case "SettingsView":
      return <SettingsView bridge={bridge} />;
    case "RemindersView":
      return <RemindersView bridge={bridge} />;
    case "LogsView":
      return <LogsView bridge={bridge} />;
  }
}
