import { expect, it } from "vitest";

import { FakeBridge } from "./fake_bridge";
import { isWindowsCached, windowsAnswer } from "./platform";

it("asks is_windows once per page and keeps the answer", async () => {
  const bridge = new FakeBridge().answer("is_windows", true).answer("is_windows", false);
  expect(await isWindowsCached(bridge)).toBe(true);
  expect(await isWindowsCached(bridge)).toBe(true);
  expect(bridge.callsOf("is_windows")).toHaveLength(1);
});

it("counts a failed question as false, for good", async () => {
  const bridge = new FakeBridge().fail("is_windows", "boom").answer("is_windows", true);
  expect(await isWindowsCached(bridge)).toBe(false);
  expect(await windowsAnswer(bridge)).toBe("failed");
  expect(await isWindowsCached(bridge)).toBe(false);
  expect(bridge.callsOf("is_windows")).toHaveLength(1);
});

it("reads anything but true as not Windows", async () => {
  expect(await isWindowsCached(new FakeBridge().answer("is_windows", "true"))).toBe(false);
});
