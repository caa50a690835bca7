import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium: one browser per file, files one
// after another (each launches its own Chromium).
export default defineConfig({
  test: {
    environment: "node",
    include: ["browser/**/*.browser.test.ts"],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
