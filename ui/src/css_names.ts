// The style sheet's custom properties carry short names in the build. The
// names read from outside the sheet (the browser tests read the page's
// ground and text colours by name) stay as written.

import type { Plugin } from "vite";

export const KEPT_PROPERTIES: readonly string[] = ["--canvas", "--text"];

const NAME = /--[A-Za-z][\w-]*/g;

// `a`, `b`, ... `z`, `aa`, `ab`, ...
function shortName(n: number): string {
  let name = "";
  for (n += 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(97 + ((n - 1) % 26)) + name;
  return "--" + name;
}

// `css` with each custom property it declares renamed, the most used first
// to the shortest name.
export function shortenCustomProperties(css: string, kept: readonly string[] = KEPT_PROPERTIES): string {
  const declared = new Set([...css.matchAll(/(--[A-Za-z][\w-]*)\s*:/g)].map((m) => m[1]));
  const uses = new Map<string, number>();
  for (const [name] of css.matchAll(NAME)) {
    if (declared.has(name) && !kept.includes(name)) uses.set(name, (uses.get(name) ?? 0) + 1);
  }
  const names = new Map([...uses].sort((a, b) => b[1] - a[1]).map(([name], i) => [name, shortName(i)]));
  return css.replace(NAME, (name) => names.get(name) ?? name);
}

export function cssNamesPlugin(): Plugin {
  return {
    name: "talvex-css-names",
    apply: "build",
    // Once the style sheet is written.
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        for (const file of Object.values(bundle)) {
          if (file.type !== "asset" || !file.fileName.endsWith(".css")) continue;
          const css = typeof file.source === "string" ? file.source : new TextDecoder().decode(file.source);
          file.source = shortenCustomProperties(css);
        }
      },
    },
  };
}
