import { describe, expect, it } from "vitest";

import {
  canInsertOutput,
  classifyVerdict,
  currentDraftText,
  nextTab,
  parseSummary,
  replyWithoutMarkup,
  splitDraftOptions,
} from "./outputs";

describe("splitDraftOptions", () => {
  it.each([
    ["three option lines", "OPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C", ["A", "B", "C"]],
    ["other cases and separators", "option|concise: A\noption - detailed - B\noption clarifying C", ["A", "B", "C"]],
    ["blank lines between", "OPTION:concise|A\n\n\nOPTION:detailed|B\n\n  OPTION:clarifying|C\n", ["A", "B", "C"]],
    ["text before the first and a fourth line", "Here you go:\nOPTION:concise|A\nOPTION:detailed|B\nOPTION:clarifying|C\nOPTION:extra|D", ["A", "B", "C"]],
    ["labels in another order", "OPTION:clarifying|A\nOPTION:concise|B\nOPTION:detailed · C", ["A", "B", "C"]],
    ["a numbered option", "Option 1 - Sure\nOPTION 2|Fine\nOPTION 3|Ok", ["1 - Sure", "2|Fine", "3|Ok"]],
    ["multi-line options", "OPTION:concise|Sure, 3pm works.\nsee you\nOPTION:detailed|B\nOPTION:clarifying|C", ["Sure, 3pm works.\nsee you", "B", "C"]],
  ])("%s", (_name, text, want) => expect(splitDraftOptions(text)).toEqual(want));

  it.each([
    ["two lines only", "OPTION:concise|A\nOPTION:detailed|B"],
    ["an empty option", "OPTION:concise|A\nOPTION:detailed|\nOPTION:clarifying|C"],
    ["OPTION inside a line", "I see OPTION:concise|A OPTION:detailed|B OPTION:clarifying|C"],
    ["OPTIONS is no option word", "OPTIONS|A\nOPTIONS|B\nOPTIONS|C"],
  ])("none for %s", (_name, text) => expect(splitDraftOptions(text)).toBeNull());
});

describe("classifyVerdict", () => {
  it.each([
    ["PARTIAL — misses the deadline", { kind: "warn", text: "PARTIAL — misses the deadline" }],
    ["  on-point — yes ", { kind: "good", text: "on-point — yes" }],
    ["off-topic — talks about lunch", { kind: "bad", text: "off-topic — talks about lunch" }],
    ["Looks fine", { kind: "good", text: "Looks fine" }],
    [" \n ", null],
  ])("%j", (text, want) => expect(classifyVerdict(text)).toEqual(want));
});

describe("parseSummary", () => {
  it("reads labelled sections, keeps bodies and blank lines, and a lead sentence alone", () => {
    const text = [
      "Here is the summary.",
      "Topic: the launch",
      "Who said what:",
      "- Mai: asked",
      "",
      "  - Tuan: answered",
      "**Decision:** ship",
      "1. Topic: nested",
      "Decision: ship Friday",
      "Outcomes:",
    ].join("\n");
    expect(parseSummary(text)).toEqual([
      { label: "", body: "Here is the summary." },
      { label: "Topic", body: "the launch" },
      { label: "Who said what", body: "- Mai: asked\n\n  - Tuan: answered\n**Decision:** ship\n1. Topic: nested" },
      { label: "Decision", body: "ship Friday" },
      { label: "Outcomes", body: "" },
    ]);
  });

  it("drops blank unlabelled text", () => expect(parseSummary("\n  \n")).toEqual([]));
});

describe("tabs and what can be inserted", () => {
  it.each([
    [0, 1, 1],
    [2, 1, 0],
    [0, -1, 2],
    [1, -1, 0],
  ])("nextTab(%i, %i) is %i", (i, step, want) => expect(nextTab(i, step)).toBe(want));

  it.each([
    ["text", "draft", true],
    ["text", "rewrite", true],
    ["text", "summarize", false],
    ["   ", "draft", false],
    ["text", null, false],
  ] as const)("canInsertOutput(%j, %s) is %s", (output, run, want) => expect(canInsertOutput(output, run)).toBe(want));

  it("never a reply cut short", () => {
    expect(canInsertOutput("Yes, I'll take care", "draft", true)).toBe(false);
    expect(canInsertOutput("Yes, I'll take care", "rewrite", true)).toBe(false);
  });

  it("rewrites the output, else the selected option", () => {
    const options = ["A", "B", "C"] as const;
    expect(currentDraftText("Summary text", options, 1)).toBe("Summary text");
    expect(currentDraftText("  ", options, 2)).toBe("C");
    expect(currentDraftText("", null, 0)).toBe("");
  });
});

describe("replyWithoutMarkup", () => {
  it.each([
    ["a draft cut inside its first option", "OPTION:concise|Yes, I'll take care of it today and let you know once", "Yes, I'll take care of it today and let you know once"],
    ["two options", "OPTION:concise|A\nOPTION:detailed|B", "A\nB"],
    ["other separators and cases", "option - detailed - B\noption clarifying C\nOption: D", "B\nC\nD"],
    ["the label on a line of its own", "OPTION:concise|\nSure, Friday.", "Sure, Friday."],
    ["a verdict prefix", "ON-POINT — Sure, Friday.", "Sure, Friday."],
    ["a verdict prefix after an option", "OPTION:concise|PARTIAL — Friday works", "Friday works"],
    ["analysis lines", "LANG: en\nSure.\nHEALTH:good|fine\nPARTICIPANT:open|Mai|x\nISSUE:reply|y", "Sure."],
  ])("takes the markup out of %s", (_name, text, want) => expect(replyWithoutMarkup(text)).toBe(want));

  it.each([
    ["white space around a plain reply", "  Sure, Friday.\n"],
    ["an option word in the reply", "Option A works for me.\nOptions are open."],
    ["a verdict word in ordinary writing", "Partial — we ship half on Friday.\nOn-point as always."],
    ["OPTION inside a line", "I see OPTION:concise|A"],
    ["a field label", "Status: shipped"],
  ])("leaves %s as it is", (_name, text) => expect(replyWithoutMarkup(text)).toBe(text));
});
