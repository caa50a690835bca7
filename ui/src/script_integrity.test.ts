import { describe, expect, it } from "vitest";

import { integrityOf, withScriptIntegrity } from "./script_integrity.ts";

describe("the page's script integrity", () => {
  const code = "abc";
  // SHA-256 of "abc", as the standard's example gives it.
  const abc = "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";

  it("names each script the page loads by its SHA-256", async () => {
    const html =
      '<head><script type="module" crossorigin src="/assets/index-a.js"></script>' +
      '<link rel="stylesheet" href="/assets/style.css"></head>';
    expect(await withScriptIntegrity(html, new Map([["/assets/index-a.js", code]]))).toBe(
      `<head><script type="module" crossorigin src="/assets/index-a.js" integrity="${abc}"></script>` +
        '<link rel="stylesheet" href="/assets/style.css"></head>',
    );
    expect(await integrityOf(new TextEncoder().encode(code))).toBe(abc);
  });

  it("leaves a tag that has one or loads nothing, and fails on a script the build did not make", async () => {
    const kept = '<script src="/a.js" integrity="sha384-x"></script><script>inline()</script>';
    expect(await withScriptIntegrity(kept, new Map())).toBe(kept);
    await expect(withScriptIntegrity('<script src="/elsewhere.js"></script>', new Map())).rejects.toThrow(
      "the page loads /elsewhere.js, which the build did not make",
    );
  });
});
