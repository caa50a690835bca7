import { describe, expect, it } from "vitest";

import {
  LANGUAGE_CHOICES,
  SUPPORTED_LANGUAGES,
  fill,
  modelLanguageName,
  translate,
  translateIn,
  uiLanguage,
} from "./i18n";
import { TABLES, en } from "./locales";

describe("languages", () => {
  it("lists the nine languages in order, the choices by native name", () => {
    expect(SUPPORTED_LANGUAGES.map((l) => l.code)).toEqual(["en", "de", "fr", "it", "pt", "hi", "es", "th", "vi"]);
    expect(Object.keys(TABLES)).toEqual(SUPPORTED_LANGUAGES.map((l) => l.code));
    expect(LANGUAGE_CHOICES[5]).toEqual({ value: "hi", label: "हिन्दी" });
    expect(LANGUAGE_CHOICES.map((c) => c.label).at(-1)).toBe("Tiếng Việt");
  });

  it("shows English for auto and unsupported codes, and names the model language", () => {
    const cases: [string, string, string | null][] = [
      ["auto", "en", null],
      ["en", "en", "English"],
      ["de", "de", "German"],
      ["vi", "vi", "Vietnamese"],
      ["DE", "en", null],
      ["de-DE", "en", null],
      ["", "en", null],
      ["constructor", "en", null],
    ];
    for (const [code, ui, model] of cases) {
      expect(uiLanguage(code), code).toBe(ui);
      expect(modelLanguageName(code), code).toBe(model);
    }
    expect(translate("auto", "reset.button")).toBe("Reset to defaults");
    expect(translate("xx", "set.title")).toBe("Settings");
  });
});

describe("translate", () => {
  const tables = {
    en: { "set.done": "Done", "set.back": "Back" },
    de: { "set.done": "Fertig", "set.back": "" },
  };

  it("takes the language's text, else English, else nothing", () => {
    expect(translateIn(tables, "de", "set.done")).toBe("Fertig");
    expect(translateIn(tables, "fr", "set.done")).toBe("Done");
    expect(translateIn({ ...tables, fr: {} }, "fr", "set.done")).toBe("Done");
    expect(translateIn(tables, "de", "set.title")).toBe("");
  });

  it("keeps an empty text empty", () => {
    expect(translateIn(tables, "de", "set.back")).toBe("");
  });

  it("never reads what an object inherits", () => {
    for (const key of ["constructor", "toString", "__proto__", "hasOwnProperty"]) {
      expect(translate("en", key), key).toBe("");
      expect(translate("de", key), key).toBe("");
    }
  });
});

describe("the English table", () => {
  const texts = Object.entries(en);

  it("holds every key once, each text one non-empty line", () => {
    expect(texts).toHaveLength(192);
    for (const [key, text] of texts) {
      expect(text.length, key).toBeGreaterThan(0);
      expect(text, key).not.toMatch(/[\r\n]/);
      expect(key.split(".").length, key).toBeGreaterThan(1);
    }
    expect(en["source.appJoin"]).toBe(" or ");
  });

  it("holds placeholders only where a view fills them, each once", () => {
    const placeholders: Record<string, string | string[]> = {
      "source.notDetected": "{apps}",
      "note.inserted": "{app}",
      "note.readFailed": "{app}",
      "note.threadPartial": ["{read}", "{total}"],
      "note.insertFailed": "{app}",
      "welcome.point.hotkey": "{key}",
      "reminder.deferred": "{n}",
      "reminder.detectedAt": "{time}",
      "reminder.saveFailed": "{error}",
      "notify.pending.other": "{n}",
      "notify.removed.other": "{n}",
    };
    for (const [key, text] of texts) {
      const found = text.match(/\{[a-z]+\}/g) ?? [];
      expect(found, key).toEqual(Object.hasOwn(placeholders, key) ? [placeholders[key]].flat() : []);
    }
  });

  it("writes the product name as Talvex where it stands", () => {
    for (const key of [
      "welcome.point.menubar",
      "onboard.reminder.body",
      "guide.intro",
      "onboard.connect.untested.body",
      "onboard.permission.why",
      "whatsappName.hint",
      "whatsappName.err.denied",
      "whatsappName.err.writeFailed",
    ] as const) {
      expect(en[key], key).toContain("Talvex");
    }
  });
});

describe("fill", () => {
  it("replaces the first occurrence with the value taken literally", () => {
    expect(fill(translate("en", "notify.pending.other"), "{n}", "3")).toBe("3 reminders still pending");
    expect(fill("{n} and {n}", "{n}", "2")).toBe("2 and {n}");
    expect(fill(translate("en", "note.inserted"), "{app}", "A$&B$1")).toBe("Inserted into A$&B$1 — review, then send.");
    expect(fill("no placeholder", "{n}", "1")).toBe("no placeholder");
  });
});
