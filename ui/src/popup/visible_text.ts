// Whether a model's answer has anything to show: characters that draw
// nothing on their own are no answer text. They are Unicode's White_Space
// (which `trim()` is not: it keeps U+0085 and drops U+FEFF) and the format
// characters made to be invisible: the zero-width space, the joiners and
// the word joiner, the direction marks, embeddings and isolates, the
// invisible operators, the Mongolian vowel separator and the byte-order
// mark. The backend decides alike (`unicode::has_visible_text`); both are
// tested on tests/fixtures/visible_text.json.
const NO_VISIBLE_TEXT =
  /^[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]*$/;

export const hasVisibleText = (text: string) => !NO_VISIBLE_TEXT.test(text);
export const isBlank = (text: string) => NO_VISIBLE_TEXT.test(text);
