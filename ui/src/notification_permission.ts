// Whether the page may show notifications, and asking for it. The page's
// standard notification interface is served by the shell.
import type { Bridge, NotificationPermissionState } from "./bridge";
import { isWindowsCached } from "./platform";

// A settled state is the answer; "default" leaves it to the shell's own
// notification facility (the Windows desktop answers true).
export async function notificationPermissionGranted(bridge: Bridge): Promise<boolean> {
  const state = bridge.notificationPermission();
  if (state !== "default") return state === "granted";
  return bridge.shellNotificationGranted();
}

export function requestNotificationPermission(bridge: Bridge): Promise<NotificationPermissionState> {
  return bridge.requestNotificationPermission();
}

export function showWebNotification(bridge: Bridge, title: string, body: string): void {
  bridge.showNotification(title, body);
}

// Notifications count as allowed on Windows or once permission is granted.
export function notificationsAllowed(isWindows: boolean, granted: boolean): boolean {
  return isWindows || granted;
}

// Asks the user only where the platform needs it, and only when not yet
// granted.
export async function ensureNotificationPermission(bridge: Bridge): Promise<boolean> {
  const [windows, granted] = await Promise.all([isWindowsCached(bridge), notificationPermissionGranted(bridge)]);
  if (notificationsAllowed(windows, granted)) return true;
  return (await requestNotificationPermission(bridge)) === "granted";
}
