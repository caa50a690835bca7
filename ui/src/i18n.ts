// The lookup of interface texts and the language lists.

import { TABLES, type TextKey, type TextTable } from "./locales";

export interface Language {
  code: string;
  englishName: string;
  nativeName: string;
}

export const SUPPORTED_LANGUAGES: readonly Language[] = [
  { code: "en", englishName: "English", nativeName: "English" },
  { code: "de", englishName: "German", nativeName: "Deutsch" },
  { code: "fr", englishName: "French", nativeName: "Français" },
  { code: "it", englishName: "Italian", nativeName: "Italiano" },
  { code: "pt", englishName: "Portuguese", nativeName: "Português" },
  { code: "hi", englishName: "Hindi", nativeName: "हिन्दी" },
  { code: "es", englishName: "Spanish", nativeName: "Español" },
  { code: "th", englishName: "Thai", nativeName: "ไทย" },
  { code: "vi", englishName: "Vietnamese", nativeName: "Tiếng Việt" },
];

export const LANGUAGE_CHOICES: readonly { value: string; label: string }[] = SUPPORTED_LANGUAGES.map(
  (l) => ({ value: l.code, label: l.nativeName }),
);

function supported(code: string): Language | undefined {
  return SUPPORTED_LANGUAGES.find((l) => l.code === code);
}

// "auto" and any code outside the nine show English; the operating
// system's language is never consulted.
export function uiLanguage(code: string): string {
  return supported(code) ? code : "en";
}

// The key's text in the language's table, else the English text, else
// nothing. An empty text in a table stays empty.
export function translate(language: string, key: TextKey | string): string {
  return translateIn(TABLES, language, key);
}

export function translateIn(
  tables: Readonly<Record<string, TextTable>>,
  language: string,
  key: TextKey | string,
): string {
  const table = (tables[uiLanguage(language)] ?? {}) as Readonly<Record<string, string | undefined>>;
  if (Object.hasOwn(table, key)) return table[key] as string;
  const english = tables.en as Readonly<Record<string, string | undefined>>;
  if (Object.hasOwn(english, key)) return english[key] as string;
  return "";
}

// The English name sent to the language model; none for "auto" and any
// unsupported code.
export function modelLanguageName(code: string): string | null {
  return supported(code)?.englishName ?? null;
}

// Fills the first occurrence of a placeholder ("{n}", "{app}") with a value,
// taken literally: a "$&" in a name stays "$&".
export function fill(text: string, placeholder: string, value: string): string {
  return text.replace(placeholder, () => value);
}
