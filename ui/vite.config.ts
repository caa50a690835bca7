import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

// One entry, one script and one style sheet, content-hashed: the program
// embeds exactly what lands in dist/.
export default defineConfig({
  plugins: [preact()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
