import { useLayoutEffect, useState } from "preact/hooks";

import type { Bridge } from "../bridge";
import { MainController, type MainState, isWindowsFlag, mainScreen } from "../main_view_state";
import { ReminderNotificationBridge } from "../reminder_notification_bridge";
import { OnboardingView } from "./OnboardingView";
import { PopupView } from "./PopupView";
import { useController } from "./use_controller";

export function MainView({ bridge }: { bridge: Bridge }) {
  const [controller, state] = useController<MainState, MainController>(() => new MainController(bridge));

  const screen = mainScreen(state);
  // Layout effects run as the page's script first renders, so the
  // reminder listeners exist before the page reports ready.
  const [reminders] = useState(() => new ReminderNotificationBridge(bridge));
  useLayoutEffect(() => reminders.start(), [reminders]);
  useLayoutEffect(() => reminders.setScreen(screen), [reminders, screen]);

  if (screen === "waiting" || state.config === null) return <div class="settings" data-view="MainView" />;
  if (screen === "popup") return <PopupView bridge={bridge} />;
  return (
    <OnboardingView
      bridge={bridge}
      config={state.config}
      finish={(copy) => void controller.finish(copy)}
      finishError={state.finishError}
      isWindows={isWindowsFlag(state)}
    />
  );
}
