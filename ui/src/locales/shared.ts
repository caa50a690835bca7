// Which texts a translation does not write itself: they are taken from the
// English table when the tables are built, so each is stored once.

import type { TextKey } from "./en";

// Commands the user types and a product name: the same in every language.
export const SAME_IN_ALL = [
  "guide.ollama.2",
  "guide.ollama.3",
  "guide.9router.1",
  "guide.9router.2",
  "set.whatsapp",
] as const satisfies readonly TextKey[];

// Shown in English by every language but Vietnamese.
export const ENGLISH_BUT_IN_VI = [
  "scope.focused_conversation",
  "warn.notMentioned",
  "warn.continue",
  "warn.cancel",
  "reset.button",
  "guide.9router.3",
  "onboard.rail.welcome",
  "onboard.rail.install",
  "onboard.rail.connect",
  "onboard.rail.permission",
  "onboard.rail.reminder",
  "onboard.install.title",
  "onboard.install.intro",
  "onboard.install.step1",
  "onboard.install.step2",
  "onboard.install.step3",
  "onboard.connect.title",
  "onboard.connect.intro",
  "onboard.connect.untested.title",
  "onboard.connect.untested.body",
  "onboard.connect.untested.continue",
  "onboard.connect.untested.testNow",
  "onboard.permission.title",
  "onboard.permission.why",
  "onboard.permission.openBtn",
  "onboard.permission.recheck",
  "onboard.permission.checking",
  "onboard.permission.granted",
  "onboard.permission.skip",
  "onboard.copy",
  "onboard.copied",
  "onboard.next",
  "onboard.finish",
  "onboard.reminder.enableToggle",
] as const satisfies readonly TextKey[];

type SameKey = (typeof SAME_IN_ALL)[number];
type KeptKey = (typeof ENGLISH_BUT_IN_VI)[number];

// What a table written here must hold: every other key, no more.
export type Translation = Readonly<Record<Exclude<TextKey, SameKey | KeptKey>, string>>;
export type VietnameseTranslation = Readonly<Record<Exclude<TextKey, SameKey>, string>>;
