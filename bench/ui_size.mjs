#!/usr/bin/env node
// Sizes of the built web interface, raw and Brotli-compressed (quality 11,
// as the program embeds them), beside its budget for the whole interface,
// the texts of all nine languages included. Usage: node bench/ui_size.mjs
// [dist folder]
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const BUDGET = { raw: 199364, brotli: 52703 };

const dist = process.argv[2] ?? new URL("../ui/dist", import.meta.url).pathname;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const rows = files(dist)
  .sort()
  .map((path) => {
    const bytes = readFileSync(path);
    return { name: "/" + relative(dist, path), raw: bytes.length, brotli: brotli(bytes) };
  });
const total = rows.reduce((t, r) => ({ raw: t.raw + r.raw, brotli: t.brotli + r.brotli }), { raw: 0, brotli: 0 });
const script = rows.filter((r) => r.name.endsWith(".js"));
// A text that only the tables hold tells whether a view looks texts up yet.
const texts = script.some((r) =>
  readFileSync(join(dist, r.name)).includes("Check that Talvex can write its settings file"),
);

const pad = (v, n) => String(v).padStart(n);
const used = (part, whole) => `${((100 * part) / whole).toFixed(1)} %`;
console.log("ui size (bytes)                       raw   brotli");
for (const r of rows) console.log(`  ${r.name.padEnd(34)}${pad(r.raw, 8)}${pad(r.brotli, 9)}`);
console.log(`  ${"total".padEnd(34)}${pad(total.raw, 8)}${pad(total.brotli, 9)}`);
console.log(
  `  ${"budget".padEnd(34)}${pad(BUDGET.raw, 8)}${pad(BUDGET.brotli, 9)}` +
    `   ${used(total.raw, BUDGET.raw)} and ${used(total.brotli, BUDGET.brotli)} used`,
);
console.log(texts ? "  the texts of all nine languages are in the script" : "  no view looks up a text yet: the text tables are not in the script");
if (script.length !== 1 || rows.filter((r) => r.name.endsWith(".css")).length !== 1) {
  console.error("ui size: the build must give exactly one script and one style sheet");
  process.exit(1);
}
if (total.raw > BUDGET.raw || total.brotli > BUDGET.brotli) {
  console.error("ui size: the interface is over its budget");
  process.exit(1);
}
