// The name of the key a press is of, the same in every page engine:
// WebKitGTK names Shift+Tab "Unidentified" on keydown and tells only the
// key's code, where the others name it "Tab".
export function keyName(press: { key: string; code: string }): string {
  return press.key === "Unidentified" && press.code === "Tab" ? "Tab" : press.key;
}
