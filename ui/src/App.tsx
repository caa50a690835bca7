import type { Bridge } from "./bridge";
import { viewForLabel } from "./views";
import { MainView } from "./views/MainView";
import { Placeholder } from "./views/Placeholder";

// The view of this window, chosen once from its label.
export function App({ bridge }: { bridge: Bridge }) {
  const view = viewForLabel(bridge.label);
  if (view === "MainView") return <MainView bridge={bridge} />;
  return <Placeholder name={view} panel="settings" />;
}
