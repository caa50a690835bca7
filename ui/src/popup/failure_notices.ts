// What a failed read, insertion or kept choice tells the user: what
// happened and what to do next, in the user's language, with the backend's
// own text kept as the detail.

import { fill } from "../i18n";
import type { TextKey } from "../locales";
import type { Notice, ReadRecord } from "./popup_state";

type Texts = (key: TextKey) => string;

function failure(text: string, detail: string): Notice {
  return detail.trim() === "" ? { kind: "err", text } : { kind: "err", text, detail };
}

// `read_conversation` failed: nothing new was read.
export function readFailedNotice(t: Texts, app: string, detail: string): Notice {
  return failure(fill(t("note.readFailed"), "{app}", app), detail);
}

// The full-thread read failed after the first read: the analysis goes on
// with that first, partial read, and says so.
export function partialThreadNotice(t: Texts, first: ReadRecord, detail: string): Notice {
  const total = first.coverage?.total ?? first.messageCount;
  const text = fill(fill(t("note.threadPartial"), "{read}", String(first.messageCount)), "{total}", String(total));
  return failure(text, detail);
}

// The chosen chat app was not kept for the next showing.
export function choiceNotSavedNotice(t: Texts, detail: string): Notice {
  return failure(t("source.notSaved"), detail);
}

// The reply went neither into the app nor to the clipboard, or the
// insertion itself failed.
export function insertFailedNotice(t: Texts, app: string, detail: string): Notice {
  return failure(fill(t("note.insertFailed"), "{app}", app), detail);
}
