// The panels the onboarding and the settings share: the AI connection with
// its model guide, the hotkey field, the copy button, the switch row and the
// WhatsApp name.
import type { ComponentChildren } from "preact";
import { useContext, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import type { Bridge } from "../bridge";
import { ClockContext, type Cancel } from "../clock";
import type { Config, Hotkey } from "../config";
import { BACKEND_CHOICES, offersModelList, type BackendHealth, type ConnectionField } from "../connection";
import { captureOutcome } from "../hotkey_capture";
import { hotkeyLabel } from "../hotkeys";
import { translate } from "../i18n";
import type { TextKey } from "../locales";
import { openLink } from "../links";
import { COPIED_MS, FAILED_ADDRESS_MS, MODEL_SERVER_GUIDES } from "../onboarding_state";
import { refusalKey } from "../settings_state";
import { typedName, whatsappErrorKey } from "../whatsapp_name";
import "./panels.css";

// A flag that turns false when the component goes away, for late answers.
export function usePresent() {
  const present = useRef(true);
  useEffect(() => {
    present.current = true;
    return () => {
      present.current = false;
    };
  }, []);
  return present;
}

// One timer at a time, cancelled when replaced or when the component goes.
function useTimer() {
  const clock = useContext(ClockContext);
  const cancel = useRef<Cancel | null>(null);
  useEffect(() => () => cancel.current?.(), []);
  return (ms: number, run: () => void) => {
    cancel.current?.();
    cancel.current = clock.after(ms, () => {
      cancel.current = null;
      run();
    });
  };
}

// An error shown beside the field it is about, brought into view when it
// appears or changes (a button far down the page may have caused it).
export function FieldError({ children, id }: { children: ComponentChildren; id?: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  const shown = useRef<string | null>(null);
  useLayoutEffect(() => {
    const el = line.current;
    if (!el || el.textContent === shown.current) return;
    shown.current = el.textContent;
    // Centred, with the field it is about, unless it is in view already
    // (above a pinned footer, which takes the window's last 80 px).
    const box = el.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight - 80) el.scrollIntoView?.({ block: "center" });
  });
  return (
    <p class="settings-err field-err" role="alert" id={id} ref={line}>
      {children}
    </p>
  );
}

// A refusal in the user's language, then what the owner adds, then the
// backend's own words as the detail; one the interface has no words for is
// shown as it came.
export function RefusalText(props: {
  language: string;
  text: string;
  // The words for a refusal that has none of its own.
  otherwise?: TextKey;
  children?: ComponentChildren;
}) {
  const key = refusalKey(props.text) ?? props.otherwise ?? null;
  if (key === null) {
    return (
      <>
        {props.text}
        {props.children}
      </>
    );
  }
  return (
    <>
      {translate(props.language, key)}
      {props.children} <span class="note-detail">{props.text}</span>
    </>
  );
}

export interface AiConnectionPanelProps {
  bridge: Bridge;
  language: string;
  config: Config;
  onChange: (field: ConnectionField, value: string) => void;
  health: BackendHealth | null;
  onTest: () => void;
  // A test is waiting for its answer.
  testing?: boolean;
  // The error about the connection, shown under the test's row.
  error?: ComponentChildren;
  // A refusal of the endpoint itself, shown under its field (a FieldError
  // with the id ENDPOINT_ERROR_ID, which the field points to).
  endpointError?: ComponentChildren;
  showGuide?: boolean;
}

export const ENDPOINT_ERROR_ID = "endpoint-error";

export function AiConnectionPanel(props: AiConnectionPanelProps) {
  const { language: lang, config, health, onChange } = props;
  const t = (key: Parameters<typeof translate>[1]) => translate(lang, key);
  const testButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  // The button is disabled while it waits, which drops its focus; it gets
  // the focus back when the answer comes, unless the user moved on.
  useEffect(() => {
    if (props.testing || !refocus.current) return;
    refocus.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body) testButton.current?.focus();
  }, [props.testing]);
  const test = () => {
    refocus.current = document.activeElement === testButton.current;
    props.onTest();
  };
  return (
    <section class="ai-connection">
      <h2 class="settings-label">{t("set.aiConnection")}</h2>
      <label>
        <span>{t("set.backend")}</span>
        <select
          value={config.backend}
          onChange={(e) => onChange("backend", (e.currentTarget as HTMLSelectElement).value)}
        >
          {BACKEND_CHOICES.map((b) => (
            <option key={b.value} value={b.value}>
              {b.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t("set.endpoint")}</span>
        <input
          type="text"
          class="endpoint-input"
          spellcheck={false}
          value={config.endpoint}
          aria-invalid={props.endpointError ? "true" : undefined}
          aria-describedby={props.endpointError ? ENDPOINT_ERROR_ID : undefined}
          onInput={(e) => onChange("endpoint", (e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      {props.endpointError}
      <label>
        <span>{t("set.model")}</span>
        {offersModelList(health) ? (
          <select value={config.model} onChange={(e) => onChange("model", (e.currentTarget as HTMLSelectElement).value)}>
            {health!.models.map((id) => (
              <option key={id} value={id}>
                {id}
              </option>
            ))}
          </select>
        ) : (
          <input
            type="text"
            spellcheck={false}
            value={config.model}
            onInput={(e) => onChange("model", (e.currentTarget as HTMLInputElement).value)}
          />
        )}
      </label>
      <div class="ai-test-row">
        <button
          type="button"
          class="chip-btn"
          ref={testButton}
          disabled={props.testing}
          aria-busy={props.testing ? "true" : undefined}
          onClick={test}
        >
          {props.testing ? t("set.testing") : t("set.test")}
        </button>
        {/* Always on the page, so that a new status is announced. */}
        <span role="status">
          {health !== null &&
            (health.connected ? (
              <span class="ok">{t("set.connected")}</span>
            ) : (
              <span class="bad">{t("set.disconnected")}</span>
            ))}
        </span>
      </div>
      {props.error}
      {props.showGuide && (
        <details class="model-guide-details">
          <summary>{t("guide.needHelp")}</summary>
          <ModelGuide bridge={props.bridge} language={lang} />
        </details>
      )}
    </section>
  );
}

interface HotkeyFieldProps {
  language: string;
  labelKey: TextKey;
  hotkey: Hotkey;
  windows: boolean;
  // The error line when it is about this field.
  error?: ComponentChildren;
  onCaptured: (hotkey: Hotkey) => void;
}

// While waiting it hears every key press of the page first. Escape alone
// and leaving the button end the wait with the hotkey unchanged. A key that
// cannot be a hotkey is refused beside the field, which keeps waiting.
export function HotkeyCaptureField(props: HotkeyFieldProps) {
  const [waiting, setWaiting] = useState(false);
  const [refused, setRefused] = useState<TextKey | null>(null);
  const latest = useRef(props);
  latest.current = props;
  // Attached in the same commit as the "Press keys…" render, not a frame
  // later: a key typed at once after the click must not slip past.
  useLayoutEffect(() => {
    if (!waiting) return;
    const onKey = (event: KeyboardEvent) => {
      const outcome = captureOutcome(event, latest.current.windows);
      if (outcome.kind === "ignore") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (outcome.kind === "refuse") setRefused(outcome.reason);
      else {
        setWaiting(false);
        if (outcome.kind === "capture") latest.current.onCaptured(outcome.hotkey);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [waiting]);
  const error = waiting && refused !== null ? translate(props.language, refused) : props.error;
  const shown = error !== null && error !== undefined && error !== false;
  return (
    <>
      <label>
        <span>{translate(props.language, props.labelKey)}</span>
        <button
          type="button"
          class={`chip-btn hotkey-btn ${waiting ? "sel" : ""}`}
          aria-pressed={waiting}
          onClick={() => {
            setRefused(null);
            setWaiting(true);
          }}
          onBlur={() => setWaiting(false)}
        >
          {waiting ? translate(props.language, "set.pressKeys") : hotkeyLabel(props.hotkey, props.windows)}
        </button>
      </label>
      {shown && <FieldError>{error}</FieldError>}
    </>
  );
}

export function ModelGuide({ bridge, language }: { bridge: Bridge; language: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  const present = usePresent();
  const later = useTimer();
  const download = async (url: string) => {
    setFailed(null);
    try {
      await openLink(bridge, url);
    } catch {
      if (!present.current) return;
      setFailed(url);
      later(FAILED_ADDRESS_MS, () => setFailed(null));
    }
  };
  return (
    <div class="model-guide">
      <p class="model-guide-intro">{translate(language, "guide.intro")}</p>
      {failed !== null && (
        <p class="model-guide-failed">
          {translate(language, "guide.openUrlFailed")} <code class="model-guide-url-error">{failed}</code>
        </p>
      )}
      {MODEL_SERVER_GUIDES.map((guide) => (
        <div class="model-guide-item" key={guide.name}>
          <div class="model-guide-head">
            <strong>{guide.name}</strong>
            {guide.website !== null && (
              <button type="button" class="chip-btn" onClick={() => void download(guide.website!)}>
                {translate(language, "guide.download")}
              </button>
            )}
          </div>
          <ol>
            {guide.steps.map((step) => (
              <li key={step.key}>
                {step.command ? <code>{translate(language, step.key)}</code> : translate(language, step.key)}
              </li>
            ))}
          </ol>
        </div>
      ))}
    </div>
  );
}

export function CopyButton({ bridge, text, language }: { bridge: Bridge; text: string; language: string }) {
  const [copied, setCopied] = useState(false);
  const present = usePresent();
  const later = useTimer();
  const copy = async () => {
    try {
      await bridge.writeClipboard(text);
    } catch {
      if (present.current) setCopied(false);
      return;
    }
    if (!present.current) return;
    setCopied(true);
    later(COPIED_MS, () => setCopied(false));
  };
  return (
    <button type="button" class="chip-btn onboard-copy-btn" onClick={() => void copy()}>
      {translate(language, copied ? "onboard.copied" : "onboard.copy")}
    </button>
  );
}

export function SwitchRow(props: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="switch-row">
      <span>{props.label}</span>
      <span class="switch">
        <input
          type="checkbox"
          role="switch"
          checked={props.on}
          onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).checked)}
        />
        <span class="switch-slider" aria-hidden="true" />
      </span>
    </label>
  );
}

export interface WhatsappNamePanelProps {
  bridge: Bridge;
  language: string;
  name: string | null;
  onChange: (name: string | null) => void;
}

export function WhatsappNamePanel({ bridge, language, name, onChange }: WhatsappNamePanelProps) {
  const [errorKey, setErrorKey] = useState<ReturnType<typeof whatsappErrorKey> | null>(null);
  const [busy, setBusy] = useState(false);
  const present = usePresent();
  const capture = async () => {
    setErrorKey(null);
    setBusy(true);
    try {
      const read = await bridge.invoke<unknown>("capture_whatsapp_name");
      if (present.current && typeof read === "string") onChange(read);
    } catch (error) {
      if (present.current) setErrorKey(whatsappErrorKey(error));
    } finally {
      if (present.current) setBusy(false);
    }
  };
  return (
    <div class="whatsapp-name">
      <label>
        <span>{translate(language, "whatsappName.label")}</span>
        <input
          type="text"
          value={name ?? ""}
          placeholder={translate(language, "whatsappName.placeholder")}
          onInput={(e) => onChange(typedName((e.currentTarget as HTMLInputElement).value))}
        />
      </label>
      <p class="settings-hint">{translate(language, "whatsappName.hint")}</p>
      <div class="whatsapp-name-actions">
        <button type="button" class="chip-btn" disabled={busy} onClick={() => void capture()}>
          {translate(language, "whatsappName.capture")}
        </button>
      </div>
      {errorKey !== null && (
        <p class="note err" role="alert">
          {translate(language, errorKey)}
        </p>
      )}
    </div>
  );
}
