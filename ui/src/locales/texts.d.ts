// The tables as the build hands them over (see build.ts).
declare module "virtual:talvex-texts" {
  export const KEYS: readonly string[];
  export const TEXTS: Readonly<Record<string, readonly string[]>>;
}
