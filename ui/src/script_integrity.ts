// The program serves its pages under a policy that runs only the bundle,
// named by its SHA-256. A browser holds a script loaded from a file to such
// a hash only through the tag's integrity attribute, so the build writes
// it into the page for every script the page loads.

import type { Plugin } from "vite";

export async function integrityOf(code: string | Uint8Array): Promise<string> {
  const bytes = typeof code === "string" ? new TextEncoder().encode(code) : code;
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
  return "sha256-" + btoa(String.fromCharCode(...digest));
}

// `html` with the integrity of each script it loads (by path, as `src`
// names it); a script the page names that the build did not make fails.
export async function withScriptIntegrity(
  html: string,
  scripts: ReadonlyMap<string, string | Uint8Array>,
): Promise<string> {
  const tags = [...new Set(html.match(/<script\b[^>]*>/g) ?? [])];
  let out = html;
  for (const tag of tags) {
    const src = /\ssrc="([^"]*)"/.exec(tag)?.[1];
    if (src === undefined || /\sintegrity=/.test(tag)) continue;
    const code = scripts.get(src);
    if (code === undefined) throw new Error(`the page loads ${src}, which the build did not make`);
    out = out.replaceAll(tag, tag.replace(/>$/, ` integrity="${await integrityOf(code)}">`));
  }
  return out;
}

export function scriptIntegrityPlugin(): Plugin {
  let base = "/";
  return {
    name: "talvex-script-integrity",
    apply: "build",
    configResolved(config) {
      base = config.base;
    },
    // After the page is written, with every script in its final form.
    generateBundle: {
      order: "post",
      async handler(_options, bundle) {
        const scripts = new Map<string, string>();
        for (const file of Object.values(bundle)) {
          if (file.type === "chunk") scripts.set(base + file.fileName, file.code);
        }
        for (const file of Object.values(bundle)) {
          if (file.type !== "asset" || !file.fileName.endsWith(".html")) continue;
          const html = typeof file.source === "string" ? file.source : new TextDecoder().decode(file.source);
          file.source = await withScriptIntegrity(html, scripts);
        }
      },
    },
  };
}
