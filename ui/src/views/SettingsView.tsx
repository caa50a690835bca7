// The settings window: the working copy of the whole configuration in four
// cards, saved only by "Done", "Open reminders" or "Reset to defaults"
// (a captured hotkey is rebound at once).
import type { ComponentChildren } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";

import type { Bridge } from "../bridge";
import { ClockContext, type Cancel } from "../clock";
import type { Theme } from "../config";
import { LANGUAGE_CHOICES, translate } from "../i18n";
import type { TextKey } from "../locales";
import { HOTKEY_FIELDS } from "../hotkey_capture";
import { SettingsController, type ErrorPlace, type SettingsState } from "../settings_state";
import {
  AiConnectionPanel,
  ENDPOINT_ERROR_ID,
  FieldError,
  HotkeyCaptureField,
  RefusalText,
  SwitchRow,
  WhatsappNamePanel,
} from "./panels";
import "./settings.css";
import { useController } from "./use_controller";

export const FOCUS_HIGHLIGHT_MS = 1200;

const THEME_CHOICES: readonly { value: Theme; key: TextKey }[] = [
  { value: "system", key: "set.theme.system" },
  { value: "light", key: "set.theme.light" },
  { value: "dark", key: "set.theme.dark" },
];

// What failed, where a failure other than a refusal shows: the test's
// command, or the opening of the reminders after their save.
const FAILED_AT: Partial<Record<ErrorPlace, TextKey>> = {
  connection: "set.testFailed",
  reminders: "set.openRemindersFailed",
};

export function SettingsView({ bridge }: { bridge: Bridge }) {
  const clock = useContext(ClockContext);
  const [controller, state] = useController<SettingsState, SettingsController>(
    () => new SettingsController(bridge, undefined, clock),
  );

  const focused = useSectionFocus(controller, state.loaded, state.focusRequest);

  if (!state.loaded) return <div class="settings" data-view="SettingsView" />;
  const { config, health } = state;
  const lang = config.language;
  const t = (key: TextKey) => translate(lang, key);
  const sectionClass = (id: string | null) => (id !== null && focused === id ? "settings-section-focus" : undefined);
  // The error line, shown beside what it is about.
  const errorAt = (place: ErrorPlace) => (state.error !== null && state.errorPlace === place ? state.error : null);
  // In the user's words where the interface has them, the backend's after:
  // a refused save's, or what failed at the place.
  const said = (place: ErrorPlace, children?: ComponentChildren) =>
    errorAt(place) !== null && (
      <RefusalText
        language={lang}
        text={state.error!}
        otherwise={state.saveRefused ? "set.saveFailed" : FAILED_AT[place]}
      >
        {children}
      </RefusalText>
    );
  const endpointError = errorAt("endpoint");
  const installHelp = state.health !== null && !state.health.connected && ` ${t("set.installHelp")}`;
  return (
    <div class="settings settings-view" data-view="SettingsView">
      <h1>{t("set.title")}</h1>
      <AiConnectionPanel
        bridge={bridge}
        language={lang}
        config={config}
        onChange={(field, value) => controller.edit(field, value as never)}
        health={health}
        onTest={() => void controller.test()}
        testing={state.testing}
        error={errorAt("connection") !== null && <FieldError>{said("connection", installHelp)}</FieldError>}
        endpointError={
          endpointError !== null && (
            <FieldError id={ENDPOINT_ERROR_ID}>
              <RefusalText language={lang} text={endpointError}>
                {installHelp}
              </RefusalText>
            </FieldError>
          )
        }
        showGuide
      />
      <section>
        <h2 class="settings-label">{t("set.general")}</h2>
        {HOTKEY_FIELDS.map(({ field, labelKey }) => (
          <HotkeyCaptureField
            key={field}
            language={lang}
            labelKey={labelKey}
            hotkey={config[field]}
            windows={state.windows}
            error={said(field)}
            onCaptured={(hotkey) => void controller.hotkeyCaptured(field, hotkey)}
          />
        ))}
        <SwitchRow
          label={t("set.launchAtLogin")}
          on={config.launchAtLogin}
          onChange={(on) => controller.edit("launchAtLogin", on)}
        />
        <label>
          <span>{t("set.language")}</span>
          <select
            value={config.language}
            onChange={(e) => controller.edit("language", (e.currentTarget as HTMLSelectElement).value)}
          >
            <option value="auto">{t("lang.auto")}</option>
            {LANGUAGE_CHOICES.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>{t("set.theme")}</span>
          <select
            value={config.theme}
            onChange={(e) => controller.edit("theme", (e.currentTarget as HTMLSelectElement).value as Theme)}
          >
            {THEME_CHOICES.map((c) => (
              <option key={c.value} value={c.value}>
                {t(c.key)}
              </option>
            ))}
          </select>
        </label>
      </section>
      <section data-section="whatsapp-name" class={sectionClass("whatsapp-name")}>
        <h2 class="settings-label">{t("set.whatsapp")}</h2>
        <WhatsappNamePanel
          bridge={bridge}
          language={lang}
          name={config.whatsappSelfName}
          onChange={(name) => controller.edit("whatsappSelfName", name)}
        />
      </section>
      <RemindersCard controller={controller} state={state} bridge={bridge} said={said} />
      {/* Pinned to the window's bottom: Done is always in reach. */}
      <footer class="settings-footer">
        {errorAt("page") !== null && (
          <FieldError>
            {said("page")}
            {state.retry && (
              <>
                {" "}
                <button type="button" class="chip-btn" onClick={() => void controller.reload()}>
                  {t("note.retry")}
                </button>
              </>
            )}
          </FieldError>
        )}
        <div class="settings-actions">
          <button type="button" class="settings-reset-btn" onClick={() => void controller.reset()}>
            {t("reset.button")}
          </button>
          <span class="settings-saved" role="status">
            {state.saved && t("set.saved")}
          </span>
          <button type="button" class="chip-btn primary" onClick={() => void controller.done()}>
            {t("set.done")}
          </button>
        </div>
      </footer>
    </div>
  );
}

interface RemindersCardProps {
  controller: SettingsController;
  state: SettingsState;
  bridge: Bridge;
  said: (place: ErrorPlace) => ComponentChildren;
}

function RemindersCard({ controller, state, bridge, said }: RemindersCardProps) {
  const { config } = state;
  const t = (key: TextKey) => translate(config.language, key);
  useEffect(() => {
    void controller.askNotifications();
  }, [controller]);
  const on = config.reminder.enabled;
  return (
    <section>
      <h2 class="settings-label">{t("set.reminder")}</h2>
      <SwitchRow label={t("set.reminderEnabled")} on={on} onChange={(v) => void controller.setReminderEnabled(v)} />
      <label>
        <span>{t("set.reminderTime")}</span>
        <input
          type="time"
          value={config.reminder.time}
          disabled={!on}
          onInput={(e) => controller.setReminderTime((e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      {said("reminderTime") && <FieldError>{said("reminderTime")}</FieldError>}
      {on && state.notifications === false && (
        <p class="note err">
          {"⚠️ "}
          {t("set.reminderNotifOff")}{" "}
          <button
            type="button"
            class="chip-btn"
            onClick={() => void bridge.invoke("open_notification_settings").catch(() => undefined)}
          >
            {t("set.openNotifSettings")}
          </button>
        </p>
      )}
      <p class="settings-hint">{t("set.reminderHint")}</p>
      <div class="settings-actions start">
        <button type="button" class="chip-btn" onClick={() => void controller.openReminders()}>
          {t("set.openReminders")}
        </button>
      </div>
      {said("reminders") && <FieldError>{said("reminders")}</FieldError>}
    </section>
  );
}

// Serves a pending "settings-focus" once the view is loaded and the section
// exists: centred, and highlighted for a moment.
function useSectionFocus(controller: SettingsController, loaded: boolean, request: string | null): string | null {
  const clock = useContext(ClockContext);
  const [focused, setFocused] = useState<string | null>(null);
  const cancel = useRef<Cancel | null>(null);
  useEffect(() => () => cancel.current?.(), []);
  useEffect(() => {
    if (request === null) return;
    // A new request ends the highlight of the last one.
    cancel.current?.();
    cancel.current = null;
    setFocused(null);
    if (!loaded) return;
    const section = [...document.querySelectorAll("[data-section]")].find(
      (el) => el.getAttribute("data-section") === request,
    );
    if (!section) return;
    controller.takeFocusRequest();
    section.scrollIntoView?.({ behavior: "smooth", block: "center" });
    setFocused(request);
    cancel.current = clock.after(FOCUS_HIGHLIGHT_MS, () => {
      cancel.current = null;
      setFocused(null);
    });
  }, [loaded, request, controller, clock]);
  return focused;
}
