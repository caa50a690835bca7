// The text tables by language code. English is complete; a table lacks a
// key only while its translation is still to come, and the lookup then
// shows the English text.

import { en, type TextKey } from "./en";

export type TextTable = Partial<Readonly<Record<TextKey, string>>>;

export const TABLES: Readonly<Record<string, TextTable>> = {
  en,
  de: {},
  fr: {},
  it: {},
  pt: {},
  hi: {},
  es: {},
  th: {},
  vi: {},
};

export { en, type TextKey };
