// The text tables by language code, in the order of the language list. The
// build hands over one key list and one array of texts per language; the
// lookup reads them as key-to-text tables.

import { KEYS, TEXTS } from "virtual:talvex-texts";

import type { TextKey } from "./en";

export type TextTable = Partial<Readonly<Record<TextKey, string>>>;

export const TABLES: Readonly<Record<string, TextTable>> = Object.fromEntries(
  Object.entries(TEXTS).map(([code, texts]) => [code, Object.fromEntries(KEYS.map((k, i) => [k, texts[i]]))]),
);

export { en } from "./en";
export type { TextKey };
