import { useEffect, useState } from "preact/hooks";

import type { Unlisten } from "../bridge";
import type { ViewStore } from "../view_store";

// A view's controller, made once, started while the view is mounted, its
// state re-rendered on every change.
export function useController<S, C extends ViewStore<S> & { start(): Unlisten }>(make: () => C): [C, S] {
  const [controller] = useState(make);
  const [state, setState] = useState<S>(controller.state);
  useEffect(() => {
    const unsubscribe = controller.subscribe(setState);
    const stop = controller.start();
    return () => {
      unsubscribe();
      stop();
    };
  }, [controller]);
  return [controller, state];
}
