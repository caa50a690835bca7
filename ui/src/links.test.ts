import { describe, expect, it } from "vitest";

import { FakeBridge } from "./fake_bridge";
import { isOpenableLink, openLink } from "./links";

describe("opening a link", () => {
  it.each([
    ["https://lmstudio.ai/", true],
    ["http://localhost:20128", true],
    ["HTTPS://ollama.com/", true],
    ["javascript:alert(1)", false],
    ["file:///C:/Windows/System32/calc.exe", false],
    ["mailto:someone@example.com", false],
    ["ms-settings:notifications", false],
    ["//ollama.com", false],
    ["not a url", false],
  ])("%j may be opened: %s", async (url, openable) => {
    expect(isOpenableLink(url)).toBe(openable);
    const bridge = new FakeBridge();
    const opened = openLink(bridge, url);
    if (openable) await expect(opened).resolves.toBeUndefined();
    else await expect(opened).rejects.toThrow();
    expect(bridge.opened).toEqual(openable ? [url] : []);
  });
});
