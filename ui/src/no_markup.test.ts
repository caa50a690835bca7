// Chat and model text reaches the page only as text nodes: no module of the
// page may hand a text to the HTML parser.
import { expect, it } from "vitest";

const MARKUP_SINKS =
  /dangerouslySetInnerHTML|innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment|DOMParser|srcdoc/;

const modules = import.meta.glob<string>(["./**/*.{ts,tsx}", "!./**/*.test.{ts,tsx}"], {
  query: "?raw",
  import: "default",
  eager: true,
});

it("no page module writes markup", () => {
  expect(Object.keys(modules)).toContain("./bridge.ts");
  expect(Object.keys(modules)).toContain("./views/MainView.tsx");
  for (const [file, source] of Object.entries(modules)) {
    expect(source, file).not.toMatch(MARKUP_SINKS);
  }
});
