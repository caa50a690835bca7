import { describe, expect, it } from "vitest";

import { translate } from "./i18n";
import { typedName, whatsappErrorKey } from "./whatsapp_name";

describe("the WhatsApp name capture", () => {
  it.each([
    ["not_running", "WhatsApp isn't running. Open it, go to Settings → Profile, then try again."],
    ["denied", "Talvex needs Accessibility permission to read WhatsApp."],
    [
      "no_profile",
      "Couldn't find your name. In WhatsApp, open Settings (gear) → Profile so your name is on screen, then press the button again.",
    ],
    [
      "write_failed",
      "Read your name, but couldn't save it. Check that Talvex can write its settings file, then try again.",
    ],
    ["capture_whatsapp_name join error: panicked", "Couldn't read the name from WhatsApp. Type it in by hand instead."],
    ["toString", "Couldn't read the name from WhatsApp. Type it in by hand instead."],
    [42, "Couldn't read the name from WhatsApp. Type it in by hand instead."],
  ])("%j reads %j", (code, text) => {
    expect(translate("en", whatsappErrorKey(code))).toBe(text);
  });

  it.each([
    ["", null],
    ["   ", null],
    [" Ana ", " Ana "],
    ["Ana", "Ana"],
  ])("typing %j hands %j", (typed, name) => {
    expect(typedName(typed)).toBe(name);
  });
});
