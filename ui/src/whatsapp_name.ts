// The WhatsApp name panel's rules: the capture's answer codes and what the
// typed name becomes.
import type { TextKey } from "./locales";

const ERROR_KEYS: Readonly<Record<string, TextKey>> = {
  not_running: "whatsappName.err.notRunning",
  denied: "whatsappName.err.denied",
  no_profile: "whatsappName.err.noProfile",
  write_failed: "whatsappName.err.writeFailed",
};

// Any other failure, a join error included, reads as the generic text.
export function whatsappErrorKey(error: unknown): TextKey {
  return typeof error === "string" && Object.hasOwn(ERROR_KEYS, error) ? ERROR_KEYS[error] : "whatsappName.err.unknown";
}

// Nothing but blanks means no name; anything else is kept as typed.
export function typedName(text: string): string | null {
  return text.trim() === "" ? null : text;
}
