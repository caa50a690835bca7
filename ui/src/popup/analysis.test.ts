import { describe, expect, it } from "vitest";

import {
  aiFailureText,
  analysisLocale,
  capitalizeFirst,
  friendlyAiError,
  hasHealthLines,
  keepKnownParticipants,
  overallHealth,
  parseAnalysisRows,
  parseHealth,
  parseIssues,
  parseParticipants,
  participantNames,
  serverMessage,
  stripProtocolLines,
  userNotAddressed,
  withParticipantsRow,
} from "./analysis";

const msg = (author: string, text = "hi") => ({ author, text });

const ANALYSIS = [
  "LANG: vi",
  "Participants: three people",
  "Status: waiting on design",
  "core question: lowercase label stays plain",
  "Core question: when do we ship?",
  "PARTICIPANT:engaged|Mai|asked for the date",
  "PARTICIPANT:Engaged|Ann|capital status",
  "  Key context:  budget approved ",
  "",
  "ISSUE:reply|nobody answered mai",
  "HEALTH:good|Answered",
].join("\n");

describe("the analysis rows", () => {
  it("drops the protocol lines and labels the known fields", () => {
    expect(parseAnalysisRows(stripProtocolLines(ANALYSIS))).toEqual([
      { label: "Participants", value: "Three people" },
      { label: "Status", value: "Waiting on design" },
      { label: "", value: "core question: lowercase label stays plain" },
      { label: "Core question", value: "When do we ship?" },
      { label: "Key context", value: "Budget approved" },
    ]);
  });

  it("puts the authors in place of the model's participants once streaming ends", () => {
    const names = participantNames([msg(" Mai "), msg("Tuan"), msg("mai"), msg("  ")]);
    expect(names).toEqual(["Mai", "Tuan"]);
    const rows = parseAnalysisRows("Participants: Mai, Tuan, Lan\nStatus: open");
    expect(withParticipantsRow(rows, names)[0]).toEqual({ label: "Participants", value: "2 (Mai, Tuan)" });
    expect(withParticipantsRow([{ label: "", value: "x" }], names)[0]).toEqual({
      label: "Participants",
      value: "2 (Mai, Tuan)",
    });
    expect(withParticipantsRow(rows, [])).toEqual(rows);
  });

  it.each([
    ["  élan vital ", "Élan vital"],
    ["ok", "Ok"],
    ["   ", "   "],
    ["", ""],
  ])("capitalizeFirst(%j) is %j", (text, want) => expect(capitalizeFirst(text)).toBe(want));
});

describe("participants and the user", () => {
  const messages = [msg("Mai", "can @bao review?"), msg("Tuan", "sure")];
  const lines = [
    "PARTICIPANT:engaged|Mai|asked",
    "PARTICIPANT:open|Bao Tran|was mentioned",
    "PARTICIPANT:info|Lan|never wrote",
    "PARTICIPANT:Engaged|Ann|x",
    "PARTICIPANT:no-reply|Tuan|a|b",
  ].join("\n");

  it("keeps only people who wrote or were @-mentioned, reasons capitalised", () => {
    const kept = keepKnownParticipants(parseParticipants(lines), messages, null);
    expect(kept).toEqual([
      { status: "engaged", name: "Mai", reason: "Asked" },
      { status: "open", name: "Bao Tran", reason: "Was mentioned" },
      { status: "no-reply", name: "Tuan", reason: "A|b" },
    ]);
  });

  const cases: [string, string, { author: string; text: string }[], string | null, boolean][] = [
    ["a user who wrote", "", [msg("Linh"), msg("Mai")], "linh ", false],
    ["a user who wrote nothing and is not mentioned", "", [msg("Mai")], "Linh", true],
    ["a user mentioned by a word of the name", "", [msg("Mai", "@linh ping")], "Linh Pham", false],
    ["a broadcast to the channel", "", [msg("Mai", "@channel standup")], "Linh", false],
    ["a broadcast to all", "", [msg("Mai", "hey @All")], "Linh", false],
    ["no current user", "", [msg("Mai")], null, false],
    ["a blank current user", "", [msg("Mai")], "  ", false],
    ["marked not addressed by the model", "PARTICIPANT:not-addressed|Linh|not asked", [msg("Linh")], "linh", true],
  ];
  it.each(cases)("userNotAddressed: %s", (_name, analysis, messages, user, want) => {
    expect(userNotAddressed(analysis, messages, user)).toBe(want);
  });
});

describe("health", () => {
  const cases: [string, string, boolean, string][] = [
    ["two issues and a good rating", "ISSUE:reply|a\nISSUE:flow|b\nHEALTH:good|answered", true, "attention:Answered"],
    ["no issue and a problem rating", "HEALTH:problem|Blocked", true, "good:Blocked"],
    ["only ISSUE:NONE", "ISSUE:NONE", true, "good:"],
    ["issues without a rating", "ISSUE:participant|quiet", true, "attention:"],
    ["a rating without a reason", "ISSUE:flow|x\nHEALTH:problem", true, "attention:"],
    ["neither line", "Status: ok", false, "good:"],
  ];
  it.each(cases)("%s", (_name, text, shown, want) => {
    expect(hasHealthLines(text)).toBe(shown);
    const h = overallHealth(parseIssues(text), parseHealth(text));
    expect(`${h.level}:${h.reason}`).toBe(want);
  });

  it("skips blank issue texts", () => {
    expect(parseIssues("ISSUE:reply|   \nISSUE:reply| late ")).toEqual([{ group: "reply", text: "Late" }]);
  });

  it.each([
    ["LANG: vi", "auto", "vi"],
    ["LANG: ja", "auto", "en"],
    ["LANG:DE\nLANG: vi", "auto", "de"],
    ["no line", "auto", "en"],
    ["LANG: vi", "fr", "fr"],
  ])("%j with the interface on %s speaks %s", (text, language, want) => {
    expect(analysisLocale(text, language)).toBe(want);
  });
});

describe("friendlyAiError", () => {
  it.each([
    ["request failed: error sending request: connection refused", "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)"],
    ["request failed: tcp connect error (os error 111)", "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)"],
    ["HTTP 401: Unauthorized: no", "Authentication error (HTTP 401). Check your AI backend config."],
    ["HTTP 404: Not Found: model", "Not found (HTTP 404). Check the selected model or endpoint in Settings."],
    ["HTTP 503: Service Unavailable: busy", "AI backend returned a server error. Try again."],
    ["HTTP 5: odd", "HTTP 5: odd"],
    ["request failed: operation timed out", "Request timed out. The model may still be loading."],
    // The first matching row wins.
    ["HTTP 404: timed out", "Not found (HTTP 404). Check the selected model or endpoint in Settings."],
    ["endpoint must be localhost (127.0.0.1 / localhost)", "endpoint must be localhost (127.0.0.1 / localhost)"],
  ])("%j", (text, shown) => expect(friendlyAiError(text)).toBe(shown));
});

describe("the server's own words beside a failure", () => {
  const long = "é".repeat(150) + "😀".repeat(100);
  it.each([
    [
      "an Ollama 404",
      'HTTP 404 Not Found: {"error":{"message":"model \'x\' not found","type":"api_error","param":null,"code":null}}\n',
      "Not found (HTTP 404). Check the selected model or endpoint in Settings. — model 'x' not found",
    ],
    [
      "a llama.cpp 503 while loading",
      'HTTP 503 Service Unavailable: {"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}',
      "AI backend returned a server error. Try again. — Loading model",
    ],
    [
      "a vLLM 404",
      'HTTP 404 Not Found: {"object":"error","message":"The model `nosuch` does not exist.","type":"NotFoundError","param":null,"code":404}',
      "Not found (HTTP 404). Check the selected model or endpoint in Settings. — The model `nosuch` does not exist.",
    ],
    ["an error text", 'HTTP 401 Unauthorized: {"error":"bad key"}', "Authentication error (HTTP 401). Check your AI backend config. — bad key"],
    ["a text body", "HTTP 503 Service Unavailable: server busy, please try again.", "AI backend returned a server error. Try again."],
    ["an error without a message", 'HTTP 500 Internal Server Error: {"error":{"code":500}}', "AI backend returned a server error. Try again."],
    ["a body that says it already", 'HTTP 400 Bad Request: {"error":"too long"}', 'HTTP 400 Bad Request: {"error":"too long"}'],
    ["a body whose words are escaped", 'HTTP 400 Bad Request: {"error":"it\\u0027s too long"}', 'HTTP 400 Bad Request: {"error":"it\\u0027s too long"} — it\'s too long'],
  ])("%s", (_name, text, shown) => expect(friendlyAiError(text)).toBe(shown));

  it("cuts a long message on a character boundary", () => {
    const message = serverMessage(`HTTP 503 Service Unavailable: ${JSON.stringify({ error: { message: long } })}`);
    expect([...(message ?? "")]).toHaveLength(201);
    expect(message).toBe(`${"é".repeat(150)}${"😀".repeat(50)}…`);
    expect(serverMessage(`HTTP 503 Service Unavailable: ${JSON.stringify({ error: "x".repeat(200) })}`)).toBe("x".repeat(200));
  });

  it.each([
    ["no status", '{"error":"x"}'],
    ["a body cut short", 'HTTP 500 Internal Server Error: {"error":{"message":"long'],
    ["an array", 'HTTP 500 Internal Server Error: ["error"]'],
    ["a message that is no error record", 'HTTP 500 Internal Server Error: {"message":"hello"}'],
    ["a blank message", 'HTTP 500 Internal Server Error: {"error":"  "}'],
  ])("none for %s", (_name, text) => expect(serverMessage(text)).toBeNull());
});

describe("aiFailureText", () => {
  const t = (key: string) => `[${key}]`;
  it.each([
    ["The model sent no answer text.", "[note.noAnswer]"],
    ["The model sent no answer text. It spent its whole answer on thinking.", "[note.noAnswer] [note.spentOnThinking]"],
    ["stream error: context shift is disabled", "stream error: context shift is disabled"],
    ["stream error: the answer ended before the server finished it", "stream error: the answer ended before the server finished it"],
    ["request failed: connection refused", "AI backend not responding. Is your AI server running? (Ollama / LM Studio / 9router)"],
  ])("%j", (text, shown) => expect(aiFailureText(text, t)).toBe(shown));
});
