import { defineConfig } from "vitest/config";

import { textsPlugin } from "./src/locales/build.ts";

// The built page in Debian's Chromium: one browser per file, files one
// after another (each launches its own Chromium).
export default defineConfig({
  // A test that imports the interface's own code finds the text tables.
  plugins: [textsPlugin()],
  test: {
    environment: "node",
    include: ["browser/**/*.browser.test.ts"],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
