// The tables as the build hands them over (see build.ts).
declare module "virtual:talvex-texts" {
  export const TABLES: Readonly<Record<string, unknown>>;
}
