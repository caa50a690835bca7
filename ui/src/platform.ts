// Whether the backend runs on Windows, asked once per page.

import type { Bridge } from "./bridge";
import type { WindowsAnswer } from "./config";

const asked = new WeakMap<Bridge, Promise<Exclude<WindowsAnswer, "pending">>>();

// The first call asks `is_windows`; its answer (or its failure) holds for
// the life of the page.
export function windowsAnswer(bridge: Bridge): Promise<Exclude<WindowsAnswer, "pending">> {
  let answer = asked.get(bridge);
  if (!answer) {
    answer = bridge.invoke<unknown>("is_windows").then(
      (v) => v === true,
      () => "failed" as const,
    );
    asked.set(bridge, answer);
  }
  return answer;
}

// A failed call counts as false, for the life of the page.
export async function isWindowsCached(bridge: Bridge): Promise<boolean> {
  return (await windowsAnswer(bridge)) === true;
}
