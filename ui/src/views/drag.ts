// The frameless window moves when its drag region is dragged with the
// primary button; presses on controls inside it stay theirs.
import type { Bridge } from "../bridge";

export function dragOnPrimary(bridge: Bridge) {
  return (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest("button, input, select, textarea, a")) return;
    void bridge.startDragging().catch(() => undefined);
  };
}
