// Whether a model's answer has anything to show: characters that draw
// nothing on their own are no answer text. They are Unicode's White_Space
// (which `trim()` is not: it keeps U+0085 and drops U+FEFF) and the format
// characters made to be invisible: the zero-width space, the joiners and
// the word joiner, the direction marks, embeddings and isolates, the
// invisible operators, the Mongolian vowel separator and the byte-order
// mark. The backend decides alike (`unicode::has_visible_text`); both are
// tested on tests/fixtures/visible_text.json. Written as numbers: the
// built script holds no escapes.
const INVISIBLE: readonly (readonly [number, number])[] = [
  [0x09, 0x0d], [0x20, 0x20], [0x85, 0x85], [0xa0, 0xa0], [0x61c, 0x61c], [0x1680, 0x1680], [0x180e, 0x180e],
  [0x2000, 0x200f], [0x2028, 0x202f], [0x205f, 0x2064], [0x2066, 0x2069], [0x3000, 0x3000], [0xfeff, 0xfeff],
];

const isInvisible = (c: number) => INVISIBLE.some(([from, to]) => c >= from && c <= to);

export function hasVisibleText(text: string): boolean {
  for (const ch of text) if (!isInvisible(ch.codePointAt(0)!)) return true;
  return false;
}

export const isBlank = (text: string) => !hasVisibleText(text);
