import type { Bridge } from "../bridge";
import { MainController, type MainState, isWindowsFlag, mainScreen } from "../main_view_state";
import { OnboardingView } from "./OnboardingView";
import { PopupView } from "./PopupView";
import { useController } from "./use_controller";

export function MainView({ bridge }: { bridge: Bridge }) {
  const [controller, state] = useController<MainState, MainController>(() => new MainController(bridge));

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
