// Runs axe-core in a page of the built interface and gives its serious and
// critical findings, one line each. The engine is evaluated through the
// browser's debugging channel, which the page's script policy does not
// govern, so the page itself runs as the program serves it.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const ENGINE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export async function seriousFindings(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(ENGINE);
  const violations = await page.evaluate(async () => {
    // The name-and-visible-text rule is still marked experimental, so it is
    // asked for by name.
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
      rules: { "label-content-name-mismatch": { enabled: true } },
    });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.join(", ")}`);
}

// The findings in the dark and in the light scheme of a page whose theme
// follows the system.
export async function findingsInBothSchemes(page) {
  const found = [];
  for (const colorScheme of ["dark", "light"]) {
    await page.emulateMedia({ colorScheme });
    for (const line of await seriousFindings(page)) found.push(`${colorScheme}: ${line}`);
  }
  return found;
}
