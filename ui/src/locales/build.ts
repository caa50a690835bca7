// Builds the text tables into the shape the bundle carries: one list of
// keys in the English order and, per language, one array of texts in that
// order. A text a language takes from English is written as a reference to
// the English entry, so the bundle holds it once.

import type { Plugin } from "vite";

import { en } from "./en.ts";
import { ENGLISH_BUT_IN_VI, SAME_IN_ALL } from "./shared.ts";
import { de } from "./de.ts";
import { fr } from "./fr.ts";
import { it } from "./it.ts";
import { pt } from "./pt.ts";
import { hi } from "./hi.ts";
import { es } from "./es.ts";
import { th } from "./th.ts";
import { vi } from "./vi.ts";

type Source = Readonly<Record<string, string>>;

// A language's own texts and the keys it takes from English besides the
// ones every language shares.
export type LanguageSource = readonly [code: string, texts: Source, english: readonly string[]];

// In the order of the language list.
export const SOURCES: readonly LanguageSource[] = [
  ["de", de, ENGLISH_BUT_IN_VI],
  ["fr", fr, ENGLISH_BUT_IN_VI],
  ["it", it, ENGLISH_BUT_IN_VI],
  ["pt", pt, ENGLISH_BUT_IN_VI],
  ["hi", hi, ENGLISH_BUT_IN_VI],
  ["es", es, ENGLISH_BUT_IN_VI],
  ["th", th, ENGLISH_BUT_IN_VI],
  ["vi", vi, []],
];

// Per language and key index: its own text, or the index of the English
// text it takes.
export type Entry = string | number;

export interface BuiltTexts {
  keys: readonly string[];
  english: readonly string[];
  entries: Readonly<Record<string, readonly Entry[]>>;
}

export function buildTexts(
  sources: readonly LanguageSource[] = SOURCES,
  reference: Source = en,
): BuiltTexts {
  const keys = Object.keys(reference);
  const english = Object.values(reference);
  const entries: Record<string, Entry[]> = {};
  for (const [code, source, kept] of sources) {
    const fromEnglish = new Set<string>([...SAME_IN_ALL, ...kept]);
    for (const key of Object.keys(source)) {
      if (!Object.hasOwn(reference, key) || fromEnglish.has(key)) throw new Error(`${code}: unexpected text ${key}`);
    }
    entries[code] = keys.map((key, i) => {
      if (fromEnglish.has(key)) return i;
      if (!Object.hasOwn(source, key)) throw new Error(`${code}: no text for ${key}`);
      return source[key];
    });
  }
  return { keys, english, entries };
}

// The tables with every text written out, for checks.
export function expandTexts(built: BuiltTexts): Record<string, string[]> {
  const out: Record<string, string[]> = { en: [...built.english] };
  for (const [code, list] of Object.entries(built.entries)) {
    out[code] = list.map((e) => (typeof e === "number" ? built.english[e] : e));
  }
  return out;
}

// Between a language's texts in the built page's tables; no text holds it.
const SEPARATOR = "|";

// The function holding the built page's strings: a name no other code uses.
const PACKED_TEXTS = "talvexPackedTexts";

// The chunk with the function that holds the strings moved to its end (as
// the bundler writes it out, from its first line to the first line that
// closes a top-level block): the code then compresses among code, and the
// texts among texts.
export function textsLast(code: string): string {
  const lines = code.split("\n");
  const from = lines.findIndex((l) => l.startsWith(`function ${PACKED_TEXTS}() {`));
  const to = lines.indexOf("}", from);
  if (from < 0 || to < 0) return code;
  const texts = lines.splice(from, to + 1 - from);
  return [...lines, ...texts].join("\n");
}

// The order the built page's strings are written in (the tables keep the
// language list's): languages written alike side by side compress better.
const PACKING_ORDER = ["es", "pt", "it", "fr", "de", "vi", "th", "hi"];

// The module the bundle imports in place of the sources. Keyed, each
// language's table maps the key names to its texts. Indexed (the built
// page, whose lookups name each key by its number, see textKeyNumbers),
// a table is the array of texts from number 1 on, and each language's texts
// travel as one string, a text taken from English left empty: no key name
// is carried, and a text only once.
export function textsModule(built: BuiltTexts = buildTexts(), indexed = false): string {
  const json = (v: unknown) => JSON.stringify(v);
  if (indexed) {
    const joinable = (text: string) => {
      if (text === "" || text.includes(SEPARATOR)) throw new Error(`a text the build cannot join: ${json(text)}`);
      return text;
    };
    // A translation that reads as the English text is left empty as well.
    const joined = (list: readonly Entry[], english: readonly string[] = []) =>
      json(list.map((e, i) => (typeof e === "number" || e === english[i] ? "" : joinable(e))).join(SEPARATOR));
    const codes = Object.keys(built.entries);
    const packed = [...PACKING_ORDER.filter((c) => codes.includes(c)), ...codes.filter((c) => !PACKING_ORDER.includes(c))];
    // The strings sit in a function declaration, which the build moves
    // after the code (see textsLast): hoisted, it is there when called.
    const strings = [joined(built.english), ...packed.map((code) => joined(built.entries[code], built.english))];
    const order = ["en", ...packed];
    return [
      `const lists = ${PACKED_TEXTS}().map((texts) => texts.split(${json(SEPARATOR)}));`,
      // A text left empty is the English one (English leaves none empty).
      `const table = (i) => [, ...lists[i].map((t, k) => t || lists[0][k])];`,
      `export const TABLES = { ${["en", ...codes].map((c) => `${json(c)}: table(${order.indexOf(c)})`).join(", ")} };`,
      `function ${PACKED_TEXTS}() { return [${strings.join(", ")}]; }`,
    ].join("\n") + "\n";
  }
  const lines = [
    `const en = ${json(built.english)};`,
    `const TEXTS = { en,`,
    ...Object.entries(built.entries).map(
      ([code, list]) => `  ${code}: [${list.map((e) => (typeof e === "number" ? `en[${e}]` : json(e))).join(", ")}],`,
    ),
    `};`,
    `const KEYS = ${json(built.keys)};`,
    `const table = (texts) => Object.fromEntries(KEYS.map((k, i) => [k, texts[i]]));`,
    `export const TABLES = Object.fromEntries(Object.entries(TEXTS).map(([code, texts]) => [code, table(texts)]));`,
  ];
  return lines.join("\n") + "\n";
}

// Every literal in the code that is exactly a key name becomes the key's
// number (from 1, so no key reads as false). A key built from pieces at run
// time would find nothing, so none is; the build checks no key name is left.
export function textKeyNumbers(code: string, keys: readonly string[]): string {
  const numbers = new Map(keys.map((k, i) => [k, String(i + 1)]));
  return code.replace(/(["'`])([\w.]+)\1/g, (literal, _quote, key: string) => numbers.get(key) ?? literal);
}

export const TEXTS_MODULE = "virtual:talvex-texts";

// A Vite plugin serving that module: keyed for the tests and the dev
// server, indexed in the build, whose code it numbers to match.
export function textsPlugin(): Plugin {
  const resolved = "\0" + TEXTS_MODULE;
  let indexed = false;
  const keys = Object.keys(en);
  return {
    name: "talvex-texts",
    configResolved(config) {
      indexed = config.command === "build";
    },
    resolveId: (id) => (id === TEXTS_MODULE ? resolved : null),
    load: (id) => (id === resolved ? textsModule(buildTexts(), indexed) : null),
    transform: {
      order: "post",
      handler(code, id) {
        if (!indexed || !/\.[cm]?[jt]sx?$/.test(id) || id.includes("/node_modules/")) return null;
        // Literals only shrink within their lines: the maps stay line-true.
        return { code: textKeyNumbers(code, keys), map: null };
      },
    },
    renderChunk(code) {
      return indexed ? { code: textsLast(code), map: null } : null;
    },
    generateBundle(_options, bundle) {
      if (!indexed) return;
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk") continue;
        const left = keys.find((k) => file.code.includes(k));
        if (left !== undefined) this.error(`${file.fileName} still names the text key ${left}`);
      }
    },
  };
}
