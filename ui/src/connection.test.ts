import { describe, expect, it } from "vitest";

import { defaultConfigFor, type Backend, type Config } from "./config";
import { chooseBackend, editConnection, modelAfterTest, offersModelList, readHealth } from "./connection";

const base = (change: Partial<Config> = {}): Config => ({ ...defaultConfigFor(true), ...change });

describe("choosing a backend", () => {
  it.each<[Backend, string, Backend, string]>([
    ["lmStudio", "http://localhost:1234", "ollama", "http://localhost:11434"],
    ["ollama", "http://localhost:11434", "nineRouter", "http://localhost:20128"],
    ["nineRouter", "http://localhost:20128", "lmStudio", "http://localhost:1234"],
    // Typed by the user, or another backend's default: it stays.
    ["lmStudio", "http://localhost:1235", "ollama", "http://localhost:1235"],
    ["lmStudio", "http://localhost:11434", "nineRouter", "http://localhost:11434"],
  ])("%s at %s, then %s: %s", (from, endpoint, to, after) => {
    expect(chooseBackend(base({ backend: from, endpoint }), to)).toMatchObject({ backend: to, endpoint: after });
  });
});

describe("an edit of the connection", () => {
  const health = { connected: true, models: ["a"] };
  it.each([
    ["backend", "ollama", null],
    ["endpoint", "http://localhost:1", null],
    ["model", "b", health],
  ] as const)("of %s leaves the test result %o", (field, value, after) => {
    const edited = editConnection(base(), health, field, value);
    expect(edited.health).toEqual(after);
    if (field !== "backend") expect(edited.config[field]).toBe(value);
  });

  it("ignores a backend that is none of the three", () => {
    const config = base();
    expect(editConnection(config, health, "backend", "openai")).toEqual({ config, health });
  });
});

describe("the model after a test", () => {
  it.each([
    ["", { connected: true, models: ["a", "b"] }, "a"],
    ["b", { connected: true, models: ["a", "b"] }, "b"],
    ["c", { connected: true, models: ["a", "b"] }, "a"],
    ["c", { connected: true, models: [] }, "c"],
    ["c", { connected: false, models: ["a"] }, "c"],
  ])("model %j with %o gives %j", (model, health, after) => {
    expect(modelAfterTest(base({ model }), health).model).toBe(after);
  });

  it("offers a list only when connected with models", () => {
    expect(offersModelList(null)).toBe(false);
    expect(offersModelList({ connected: true, models: [] })).toBe(false);
    expect(offersModelList({ connected: false, models: ["a"] })).toBe(false);
    expect(offersModelList({ connected: true, models: ["a"] })).toBe(true);
  });

  it("reads a health answer, dropping what is not a model id", () => {
    expect(readHealth({ connected: true, models: ["a", 3, null, "b"], error: null })).toEqual({
      connected: true,
      models: ["a", "b"],
      error: null,
    });
    expect(readHealth(null)).toEqual({ connected: false, models: [], error: null });
  });
});
