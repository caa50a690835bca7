import { useEffect, useState } from "preact/hooks";

import type { Bridge } from "../bridge";
import { MainController, isWindowsFlag, mainScreen } from "../main_view_state";
import { OnboardingView } from "./OnboardingView";
import { PopupView } from "./PopupView";

export function MainView({ bridge }: { bridge: Bridge }) {
  const [controller] = useState(() => new MainController(bridge));
  const [state, setState] = useState(controller.state);
  useEffect(() => {
    const unsubscribe = controller.subscribe(setState);
    const stop = controller.start();
    return () => {
      unsubscribe();
      stop();
    };
  }, [controller]);

  const screen = mainScreen(state);
  if (screen === "waiting" || state.config === null) return <div class="settings" data-view="MainView" />;
  if (screen === "popup") return <PopupView bridge={bridge} />;
  return (
    <>
      <OnboardingView
        bridge={bridge}
        config={state.config}
        finish={(copy) => void controller.finish(copy)}
        isWindows={isWindowsFlag(state)}
      />
      {state.finishError !== null && <div class="settings-err">{state.finishError}</div>}
    </>
  );
}
