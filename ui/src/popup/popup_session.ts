// What the popup's jobs share: the bridge, frames and timers, the state and
// the generation. The controller makes it and hands it to each job, so that
// none of them needs the controller itself.
//
// `generation` alone decides which stream may still write: every piece,
// publication, result and end checks it. A run that lost its generation
// only gives back what it holds (the guard, the busy flag) and writes
// nothing else.

import type { Bridge } from "../bridge";
import type { TextKey } from "../locales";
import type { PopupState } from "./popup_state";
import type { Scheduler } from "./scheduler";
import type { ChannelInfo } from "./sources";

export interface PopupSession {
  readonly bridge: Bridge;
  readonly scheduler: Scheduler;
  readonly state: PopupState;
  generation: number;
  set(patch: Partial<PopupState>): void;
  t(key: TextKey): string;
  channelById(id: string | null): ChannelInfo | null;
}
