// Every link the page opens goes through here: only http and https reach
// the system's opener, whatever the address says.
import type { Bridge } from "./bridge";

export function isOpenableLink(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

export async function openLink(bridge: Bridge, url: string): Promise<void> {
  if (!isOpenableLink(url)) throw new Error(`not an http(s) link: ${url}`);
  await bridge.openUrl(url);
}
