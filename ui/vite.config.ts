import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

import { cssNamesPlugin } from "./src/css_names.ts";
import { textsPlugin } from "./src/locales/build.ts";
import { PAGE_NAMES, pageNamesPattern } from "./src/page_names.ts";
import { scriptIntegrityPlugin } from "./src/script_integrity.ts";

// Elements as h(type, props, ...children) calls: shorter than the preset's
// jsx(type, { ...props, children: [...] }), and the same elements. A plugin
// after the preset, since the preset sets the automatic runtime itself.
const classicJsx = {
  name: "talvex-classic-jsx",
  config: () => ({
    oxc: {
      jsx: { runtime: "classic" as const, pragma: "h", pragmaFrag: "Fragment" },
      jsxInject: `import { h, Fragment } from "preact"`,
    },
  }),
};

// The page without the white space between its tags, which shows nothing.
const compactPage = {
  name: "talvex-compact-page",
  apply: "build" as const,
  transformIndexHtml: {
    order: "post" as const,
    handler: (html: string) => html.replace(/>\s+</g, "><").replace(/ \/>/g, ">").trim(),
  },
};

// The page's own property names are shortened (page_names.ts). One still
// in the script, as a text or after a dot, would miss its shortened half.
const pageNames: Plugin = {
  name: "talvex-page-names",
  apply: "build",
  generateBundle(_options, bundle) {
    for (const file of Object.values(bundle)) {
      if (file.type !== "chunk") continue;
      const left = PAGE_NAMES.find((name) => new RegExp(`["'\`]${name}["'\`]|\\.${name}\\b`).test(file.code));
      if (left !== undefined) this.error(`${file.fileName} still names ${left}`);
    }
  },
};

// One entry, one script and one style sheet, content-hashed: the program
// embeds exactly what lands in dist/. The page names its script with the
// script's hash, which the program's page policy allows.
export default defineConfig({
  plugins: [preact(), classicJsx, textsPlugin(), cssNamesPlugin(), compactPage, pageNames, scriptIntegrityPlugin()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The style sheet as the pages' engines read it (WebView2's Chromium,
    // WebKitGTK 2.50 on Linux): light-dark() and the rest stay as written
    // instead of being spelt out for older browsers.
    cssTarget: ["chrome123", "safari17.5"],
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // Texts stay as written: escaping them as \uXXXX would swell the
    // Hindi, Thai and Vietnamese tables several times over. The page's own
    // property names are shortened (see pageNames above).
    rolldownOptions: { output: { charset: "utf8", minify: { mangleProps: { include: pageNamesPattern() } } } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // A style sheet read as text (the contrast test) is given whole; the
    // views' own imports of style sheets stay empty.
    css: { include: [/\.css\?raw$/] },
  },
});
