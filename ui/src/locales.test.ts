import { describe, expect, it } from "vitest";

import { fill, SUPPORTED_LANGUAGES, translate, translateIn } from "./i18n";
import { TABLES, en } from "./locales";
import { buildTexts, expandTexts, textKeyNumbers, textsModule } from "./locales/build";
import { ENGLISH_BUT_IN_VI, SAME_IN_ALL } from "./locales/shared";

const CODES = SUPPORTED_LANGUAGES.map((l) => l.code);
const OTHERS = CODES.filter((c) => c !== "en");
const KEYS = Object.keys(en);
const textOf = (code: string, key: string) => (TABLES[code] as Record<string, string>)[key];
const placeholders = (text: string) => (text.match(/\{[^{}]*\}/g) ?? []).sort();

describe("the nine tables", () => {
  it("hold exactly the English keys in the English order", () => {
    expect(KEYS).toHaveLength(192);
    for (const code of CODES) expect(Object.keys(TABLES[code]), code).toEqual(KEYS);
  });

  it("hold one non-empty line per key, trimmed but for the app joiner", () => {
    for (const code of CODES) {
      for (const key of KEYS) {
        const text = textOf(code, key);
        const where = `${code} ${key}`;
        expect(typeof text, where).toBe("string");
        expect(text.trim().length, where).toBeGreaterThan(0);
        expect(text, where).not.toMatch(/[\r\n\u2028\u2029]/);
        expect(text, where).not.toMatch(/<[a-z/]/i);
        if (key !== "source.appJoin") expect(text, where).toBe(text.trim());
        expect([...text].length, where).toBeLessThanOrEqual(320);
      }
    }
  });

  it("keep the English placeholders, each once", () => {
    for (const code of OTHERS) {
      for (const key of KEYS) {
        expect(placeholders(textOf(code, key)), `${code} ${key}`).toEqual(placeholders(textOf("en", key)));
      }
    }
  });

  it("write the number 1 into the singular texts and {n} into the others", () => {
    for (const code of CODES) {
      for (const base of ["notify.pending", "notify.removed"]) {
        expect(textOf(code, `${base}.one`), code).toMatch(/(^|[^0-9])1([^0-9]|$)/);
        expect(textOf(code, `${base}.one`), code).not.toContain("{n}");
        expect(textOf(code, `${base}.other`), code).toContain("{n}");
      }
    }
  });

  it("name the product Talvex wherever English does", () => {
    const keys = KEYS.filter((k) => textOf("en", k).includes("Talvex"));
    expect(keys).toHaveLength(8);
    for (const code of OTHERS) {
      for (const key of keys) expect(textOf(code, key), `${code} ${key}`).toContain("Talvex");
    }
  });
});

describe("the texts every language is given", () => {
  it("write the reminder presets on the 24-hour clock outside English", () => {
    const presets = ["onboard.reminder.preset4", "onboard.reminder.preset5", "onboard.reminder.preset6"];
    expect(presets.map((k) => textOf("en", k))).toEqual(["4:00 PM", "5:00 PM", "6:00 PM"]);
    for (const code of OTHERS) expect(presets.map((k) => textOf(code, k)), code).toEqual(["16:00", "17:00", "18:00"]);
  });

  it("keep the commands and the app name the same in all nine", () => {
    const expected = {
      "guide.ollama.2": "ollama pull gemma3:4b",
      "guide.ollama.3": "ollama serve",
      "guide.9router.1": "npm install -g 9router",
      "guide.9router.2": "9router",
      "set.whatsapp": "WhatsApp",
    };
    expect(Object.keys(expected).sort()).toEqual([...SAME_IN_ALL].sort());
    for (const code of CODES) {
      for (const [key, text] of Object.entries(expected)) expect(textOf(code, key), `${code} ${key}`).toBe(text);
    }
  });

  it("show the setup steps in English everywhere but in Vietnamese", () => {
    expect(ENGLISH_BUT_IN_VI).toHaveLength(34);
    for (const key of ENGLISH_BUT_IN_VI) {
      for (const code of ["de", "fr", "it", "pt", "hi", "es", "th"]) {
        expect(textOf(code, key), `${code} ${key}`).toBe(textOf("en", key));
      }
      expect(textOf("vi", key), `vi ${key}`).not.toBe(textOf("en", key));
    }
    expect(translate("th", "reset.button")).toBe("Reset to defaults");
    expect(translate("vi", "reset.button")).toBe("Khôi phục mặc định");
  });

  it("translate every other text", () => {
    const fromEnglish = new Set<string>([...SAME_IN_ALL, ...ENGLISH_BUT_IN_VI]);
    // Names and symbols that read the same in a language.
    const alike = new Set([
      "de scope.thread", "de set.backend", "fr actions.title", "fr draft.concise",
      "it scope.thread", "it set.backend", "it set.endpoint", "pt scope.msgs", "pt scope.thread", "pt set.endpoint",
      "es set.backend", "es set.endpoint", "es set.general", "vi set.backend", "vi set.endpoint",
    ]);
    for (const code of OTHERS) {
      for (const key of KEYS) {
        if (fromEnglish.has(key) || key.startsWith("onboard.reminder.preset")) continue;
        const same = textOf(code, key) === textOf("en", key);
        expect(same, `${code} ${key}`).toBe(alike.has(`${code} ${key}`));
      }
    }
  });

  it("join app names with a blank at each end", () => {
    expect(textOf("de", "source.appJoin")).toBe(" oder ");
    expect(textOf("fr", "source.appJoin")).toBe(" ou ");
    for (const code of CODES) expect(textOf(code, "source.appJoin"), code).toMatch(/^ \S+ $/);
  });

  it("let a placeholder stand where the language puts it", () => {
    expect(textOf("de", "reminder.deferred")).toBe("{n}× verschoben");
    expect(fill(translate("de", "reminder.deferred"), "{n}", "2")).toBe("2× verschoben");
  });

  it("take the singular only for one", () => {
    const pending = (count: number) =>
      count === 1
        ? translate("de", "notify.pending.one")
        : fill(translate("de", "notify.pending.other"), "{n}", String(count));
    expect([0, 1, 2].map(pending)).toEqual([
      "0 Erinnerungen noch offen",
      "1 Erinnerung noch offen",
      "2 Erinnerungen noch offen",
    ]);
  });
});

describe("the lookup", () => {
  const fixture = {
    en: { "set.done": "Done", "set.back": "Back", "only.english": "English only" },
    de: { "set.done": "Fertig", "set.back": "" },
  };
  const cases: [tables: string, language: string, key: string, text: string][] = [
    ["real", "de", "set.done", "Fertig"],
    ["real", "vi", "warn.cancel", "Hủy"],
    ["real", "hi", "warn.cancel", "Cancel"],
    ["real", "auto", "set.done", "Done"],
    ["real", "", "set.done", "Done"],
    ["real", "xx", "set.done", "Done"],
    ["real", "de-DE", "set.done", "Done"],
    ["real", "DE", "set.done", "Done"],
    ["real", "de", "no.such.key", ""],
    ["fixture", "de", "set.done", "Fertig"],
    ["fixture", "de", "only.english", "English only"],
    ["fixture", "de", "set.back", ""],
    ["fixture", "de", "no.such.key", ""],
    ["fixture", "fr", "set.done", "Done"],
    ["fixture", "auto", "set.done", "Done"],
  ];
  for (const [tables, language, key, text] of cases) {
    it(`${tables} tables, "${language}", ${key}`, () => {
      const found = tables === "real" ? translate(language, key) : translateIn(fixture, language, key);
      expect(found).toBe(text);
    });
  }
});

describe("the built tables", () => {
  const built = buildTexts();

  it("carry one key list and one array per language, in the language order", () => {
    expect(built.keys).toEqual(KEYS);
    expect(Object.keys(built.entries)).toEqual(OTHERS);
    for (const list of Object.values(built.entries)) expect(list).toHaveLength(KEYS.length);
    const expanded = expandTexts(built);
    for (const code of CODES) expect(expanded[code], code).toEqual(KEYS.map((k) => textOf(code, k)));
  });

  it("hold each text taken from English once", () => {
    const source = textsModule(built);
    const body = "Dashboard opens at localhost:20128 → Providers tab → connect a provider";
    expect(source.split(JSON.stringify(body))).toHaveLength(2);
    const index = KEYS.indexOf("guide.9router.3");
    expect(source.split(`en[${index}]`)).toHaveLength(8);
    expect(source).not.toMatch(/\\u[0-9a-f]{4}/i);
  });

  it("in the build, hold by key number what the keyed tables hold by key name", async () => {
    const load = async (indexed: boolean) =>
      (await import(/* @vite-ignore */ "data:text/javascript," + encodeURIComponent(textsModule(built, indexed))))
        .TABLES as Record<string, Record<string, string>>;
    const [keyed, indexed] = [await load(false), await load(true)];
    expect(Object.keys(indexed)).toEqual(CODES);
    for (const code of CODES) {
      expect(Object.hasOwn(indexed[code], 0), code).toBe(false);
      expect(KEYS.map((_, i) => indexed[code][i + 1]), code).toEqual(KEYS.map((k) => keyed[code][k]));
    }
    const source = textsModule(built, true);
    expect(source).not.toContain("app.settings");
    expect(source.split("Dashboard opens at localhost:20128")).toHaveLength(2);
    expect(() => textsModule(buildTexts([["de", { "a.x": "x|y" }, []]], { "a.x": "X" }), true)).toThrow('a text the build cannot join: "x|y"');
    // Every language's texts travel as they are written.
    for (const code of OTHERS) expect(source, code).toContain(textOf(code, "set.title"));
  });

  it("number whole key literals in code and leave every other string", () => {
    const keys = ["app.settings", "set.done"];
    const cases: [code: string, numbered: string][] = [
      [`t("app.settings")`, `t(1)`],
      [`t('set.done'), t(\`set.done\`)`, `t(2), t(2)`],
      [`{ "set.done": x, k: "set.done" }`, `{ 2: x, k: 2 }`],
      [`t("app.settings.x"), t("app"), t("set.done " + n)`, `t("app.settings.x"), t("app"), t("set.done " + n)`],
      [`\`scope.\${s}\``, `\`scope.\${s}\``],
      [`"app.settings" + "set.done"`, `1 + 2`],
    ];
    for (const [code, numbered] of cases) expect(textKeyNumbers(code, keys), code).toBe(numbered);
  });

  it("refuse a table with a key too many, too few, or one it takes from English", () => {
    const reference = { "a.x": "X", "a.y": "Y", "set.whatsapp": "WhatsApp" };
    const cases: [Record<string, string>, string][] = [
      [{ "a.x": "x" }, "de: no text for a.y"],
      [{ "a.x": "x", "a.y": "y", "a.z": "z" }, "de: unexpected text a.z"],
      [{ "a.x": "x", "a.y": "y", "set.whatsapp": "W" }, "de: unexpected text set.whatsapp"],
      [{ "a.y": "y" }, "de: unexpected text a.y"],
    ];
    for (const [texts, error] of cases.slice(0, 3)) {
      expect(() => buildTexts([["de", texts, []]], reference), error).toThrow(error);
    }
    expect(() => buildTexts([["de", cases[3][0], ["a.y"]]], reference)).toThrow(cases[3][1]);
    expect(expandTexts(buildTexts([["de", { "a.x": "x" }, ["a.y"]]], reference)).de).toEqual(["x", "Y", "WhatsApp"]);
  });
});
