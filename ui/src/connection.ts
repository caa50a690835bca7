// The rules of the AI connection panel that the onboarding and the settings
// share: what an edit does to the rest of the record, and what a test
// answer does to the model.
import { BACKEND_DEFAULT_ENDPOINTS, type Backend, type Config } from "./config";

export interface BackendHealth {
  connected: boolean;
  models: string[];
  error?: string | null;
}

export const BACKEND_CHOICES: readonly { value: Backend; label: string }[] = [
  { value: "lmStudio", label: "LM Studio" },
  { value: "ollama", label: "Ollama" },
  { value: "nineRouter", label: "9router" },
];

export type ConnectionField = "backend" | "endpoint" | "model";

// An endpoint that is still the old backend's default follows the new
// backend; one the user typed stays.
export function chooseBackend(config: Config, backend: Backend): Config {
  const followed = config.endpoint === BACKEND_DEFAULT_ENDPOINTS[config.backend];
  return { ...config, backend, endpoint: followed ? BACKEND_DEFAULT_ENDPOINTS[backend] : config.endpoint };
}

// One field written; a new backend or endpoint makes the last test stale.
export function editConnection(
  config: Config,
  health: BackendHealth | null,
  field: ConnectionField,
  value: string,
): { config: Config; health: BackendHealth | null } {
  if (field === "backend") {
    if (!Object.hasOwn(BACKEND_DEFAULT_ENDPOINTS, value)) return { config, health };
    return { config: chooseBackend(config, value as Backend), health: null };
  }
  if (field === "endpoint") return { config: { ...config, endpoint: value }, health: null };
  return { config: { ...config, model: value }, health };
}

// A server that answers and lists models, none of them the chosen one:
// the first listed becomes the model.
export function modelAfterTest(config: Config, health: BackendHealth): Config {
  if (health.connected && health.models.length > 0 && !health.models.includes(config.model)) {
    return { ...config, model: health.models[0] };
  }
  return config;
}

// The model is picked from the list only when there is one to pick from.
export function offersModelList(health: BackendHealth | null): boolean {
  return health !== null && health.connected && health.models.length > 0;
}

// A test answer as the views keep it; anything else the server side sends
// is not a health record.
export function readHealth(value: unknown): BackendHealth {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const models = Array.isArray(v.models) ? v.models.filter((m): m is string => typeof m === "string") : [];
  return { connected: v.connected === true, models, error: typeof v.error === "string" ? v.error : null };
}
