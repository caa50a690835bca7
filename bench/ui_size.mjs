#!/usr/bin/env node
// Sizes of the built web interface, raw and Brotli-compressed (quality 11,
// as the program embeds them), and the bundle's budget: half of what the
// whole interface may weigh. Usage: node bench/ui_size.mjs [dist folder]
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const BUDGET = { raw: Math.floor(362481 / 2), brotli: Math.floor(95824 / 2) };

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
const scriptSize = script.reduce((t, r) => ({ raw: t.raw + r.raw, brotli: t.brotli + r.brotli }), { raw: 0, brotli: 0 });

const pad = (v, n) => String(v).padStart(n);
console.log("ui size (bytes)          raw   brotli");
for (const r of rows) console.log(`  ${r.name.padEnd(34)}${pad(r.raw, 8)}${pad(r.brotli, 9)}`);
console.log(`  ${"total".padEnd(34)}${pad(total.raw, 8)}${pad(total.brotli, 9)}`);
console.log(
  `  script budget ${BUDGET.raw} raw, ${BUDGET.brotli} brotli: ` +
    `${((100 * scriptSize.raw) / BUDGET.raw).toFixed(1)} % and ${((100 * scriptSize.brotli) / BUDGET.brotli).toFixed(1)} % used`,
);
if (script.length !== 1 || rows.filter((r) => r.name.endsWith(".css")).length !== 1) {
  console.error("ui size: the build must give exactly one script and one style sheet");
  process.exit(1);
}
if (scriptSize.raw > BUDGET.raw || scriptSize.brotli > BUDGET.brotli) {
  console.error("ui size: the script is over its budget");
  process.exit(1);
}
