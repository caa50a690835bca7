import type { Bridge } from "./bridge";
import { viewForLabel } from "./views";
import { LogsView } from "./views/LogsView";
import { MainView } from "./views/MainView";
import { Placeholder } from "./views/Placeholder";
import { SettingsView } from "./views/SettingsView";

// The view of this window, chosen once from its label.
export function App({ bridge }: { bridge: Bridge }) {
  const view = viewForLabel(bridge.label);
  if (view === "LogsView") return <LogsView bridge={bridge} />;
  if (view === "MainView") return <MainView bridge={bridge} />;
  if (view === "SettingsView") return <SettingsView bridge={bridge} />;
  return <Placeholder name={view} panel="settings" />;
}
