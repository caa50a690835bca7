// The text tables by language code, in the order of the language list, as
// the build hands them over (see build.ts).

import { TABLES as BUILT } from "virtual:talvex-texts";

import type { TextKey } from "./en";

export type TextTable = Partial<Readonly<Record<TextKey, string>>>;

export const TABLES = BUILT as Readonly<Record<string, TextTable>>;

export { en } from "./en";
export type { TextKey };
