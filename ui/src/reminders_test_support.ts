// For tests: an action item as `list_reminders` answers it.
import type { ActionItem } from "./reminders";

export function item(id: number, source: string, change: Partial<ActionItem> = {}): ActionItem {
  return {
    id,
    description: `task ${id}`,
    source,
    assigner: "",
    deadline: "",
    detectedAt: 1_780_000_000,
    status: "pending",
    deferredCount: 0,
    ...change,
  };
}
