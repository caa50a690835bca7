import type { Bridge } from "./bridge";
import { viewForLabel } from "./views";
import { MainView } from "./views/MainView";
import { Placeholder } from "./views/Placeholder";
import { RemindersView } from "./views/RemindersView";
import { SettingsView } from "./views/SettingsView";

// The view of this window, chosen once from its label.
export function App({ bridge }: { bridge: Bridge }) {
  const view = viewForLabel(bridge.label);
  if (view === "MainView") return <MainView bridge={bridge} />;
  if (view === "SettingsView") return <SettingsView bridge={bridge} />;
  if (view === "RemindersView") return <RemindersView bridge={bridge} />;
  return <Placeholder name={view} panel="settings" />;
}
