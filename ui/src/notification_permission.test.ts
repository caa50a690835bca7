import { describe, expect, it } from "vitest";

import type { NotificationPermissionState } from "./bridge";
import { FakeBridge } from "./fake_bridge";
import {
  ensureNotificationPermission,
  notificationPermissionGranted,
  showWebNotification,
} from "./notification_permission";

describe("notificationPermissionGranted", () => {
  it.each<[NotificationPermissionState, boolean, boolean]>([
    ["granted", false, true],
    ["denied", true, false],
    ["default", true, true],
    ["default", false, false],
  ])("page state %s, shell %s: %s", async (state, shell, granted) => {
    const bridge = new FakeBridge();
    bridge.permission = state;
    bridge.shellGranted = shell;
    expect(await notificationPermissionGranted(bridge)).toBe(granted);
  });

  it("fails when the shell's facility fails", async () => {
    const bridge = new FakeBridge();
    bridge.shellGranted = "fail";
    await expect(notificationPermissionGranted(bridge)).rejects.toThrow();
  });
});

describe("ensureNotificationPermission", () => {
  it.each<[boolean, NotificationPermissionState, NotificationPermissionState, boolean, number]>([
    // windows, page state, request answer, result, requests
    [true, "denied", "denied", true, 0],
    [false, "granted", "granted", true, 0],
    [false, "default", "granted", true, 1],
    [false, "default", "denied", false, 1],
    [false, "denied", "default", false, 1],
  ])("windows %s, state %s, request %s: %s", async (windows, state, request, allowed, requests) => {
    const bridge = new FakeBridge().answer("is_windows", windows);
    bridge.permission = state;
    bridge.requestAnswer = request;
    expect(await ensureNotificationPermission(bridge)).toBe(allowed);
    expect(bridge.permissionRequests).toBe(requests);
  });
});

it("showWebNotification hands title and body to the page's notifications", () => {
  const bridge = new FakeBridge();
  showWebNotification(bridge, "Talvex", "2 items removed after 3 days");
  expect(bridge.notifications).toEqual([{ title: "Talvex", body: "2 items removed after 3 days" }]);
});
