// The first-run guide: a rail of steps, each editing the working copy, and
// "Finish" handing that copy to the main view, which saves it.
import { useContext, useEffect, useRef, useState } from "preact/hooks";

import type { Bridge } from "../bridge";
import { ClockContext, every } from "../clock";
import type { Config } from "../config";
import { editConnection, modelAfterTest, readHealth, type BackendHealth, type ConnectionField } from "../connection";
import { HOTKEY_FIELDS, rebindHotkey, type HotkeyField } from "../hotkey_capture";
import { hotkeyLabel } from "../hotkeys";
import { fill, translate } from "../i18n";
import type { TextKey } from "../locales";
import { notificationPermissionGranted, requestNotificationPermission } from "../notification_permission";
import {
  PERMISSION_ADVANCE_MS,
  PERMISSION_POLL_MS,
  REMINDER_PRESETS,
  START,
  back,
  continueAnyway,
  dismissWarning,
  goTo,
  next,
  railEntries,
  stepsFor,
  type Progress,
  type StepId,
} from "../onboarding_state";
import { errorText } from "../config";
import { refusalKey } from "../settings_state";
import {
  AiConnectionPanel,
  CopyButton,
  FieldError,
  HotkeyCaptureField,
  RefusalText,
  SwitchRow,
  WhatsappNamePanel,
  usePresent,
} from "./panels";
import { dragOnPrimary } from "./drag";
import "./onboarding.css";

export interface OnboardingProps {
  bridge: Bridge;
  config: Config;
  finish: (workingCopy: Config) => void;
  // Why the last finish failed, as the backend said it; none after a finish
  // that started since.
  finishError?: string | null;
  isWindows: boolean;
}

export function OnboardingView({ bridge, config: start, finish, finishError = null, isWindows }: OnboardingProps) {
  // The working copy is taken once; later reloads of the main view leave it.
  const [config, setConfig] = useState<Config>(start);
  const [health, setHealth] = useState<BackendHealth | null>(null);
  const [testError, setTestError] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [progress, setProgress] = useState<Progress>(START);
  const [granted, setGranted] = useState(false);
  const present = useRef(true);
  const clock = useContext(ClockContext);
  const latest = useRef(config);
  latest.current = config;
  useEffect(
    () => () => {
      present.current = false;
    },
    [],
  );

  const steps = stepsFor(isWindows);
  const step = steps[progress.current];
  const lang = config.language;
  const t = (key: TextKey) => translate(lang, key);

  // Once the permission is seen, its step moves on by itself.
  useEffect(() => {
    if (step !== "permission" || !granted) return;
    return clock.after(PERMISSION_ADVANCE_MS, () => setProgress((p) => goTo(p, p.current + 1)));
  }, [step, granted, clock]);

  const change = (field: ConnectionField, value: string) => {
    const edited = editConnection(latest.current, health, field, value);
    setConfig(edited.config);
    setHealth(edited.health);
  };
  const test = async () => {
    setTestError(null);
    setTesting(true);
    try {
      const answer = readHealth(await bridge.invoke("ai_health", { endpoint: latest.current.endpoint }));
      if (!present.current) return;
      setHealth(answer);
      setConfig(modelAfterTest(latest.current, answer));
    } catch (error) {
      if (present.current) setTestError(errorText(error));
    } finally {
      if (present.current) setTesting(false);
    }
  };

  const last = progress.current === steps.length - 1;
  const problem = last && finishError !== null && (
    <FinishProblem
      bridge={bridge}
      language={lang}
      error={finishError}
      config={config}
      setConfig={setConfig}
      isWindows={isWindows}
    />
  );
  return (
    <div class="settings onboard-layout" data-view="OnboardingView">
      <div class="onboard-topbar" data-drag-region onMouseDown={dragOnPrimary(bridge)}>
        <div class="brand" data-drag-region>
          <span class="brand-dot" aria-hidden="true" />
          <span class="brand-name">Talvex</span>
        </div>
      </div>
      <div class="onboard-row">
        <OnboardingRail language={lang} progress={progress} steps={steps} go={(i) => setProgress((p) => goTo(p, i))} />
        {step === "permission" && !granted && (
          <PermissionPoll bridge={bridge} onGranted={() => present.current && setGranted(true)} />
        )}
        <div class="onboard-main">
          <StepBody
            step={step}
            bridge={bridge}
            config={config}
            setConfig={setConfig}
            isWindows={isWindows}
            health={health}
            testError={testError}
            testing={testing}
            change={change}
            test={() => void test()}
            granted={granted}
            advance={() => present.current && setProgress((p) => goTo(p, p.current + 1))}
          />
          {problem}
          {progress.warning && (
            <UntestedWarning
              language={lang}
              onContinue={() => setProgress((p) => continueAnyway(p, steps))}
              onTestNow={() => setProgress(dismissWarning)}
            />
          )}
          <div class="onboard-actions">
            <button
              type="button"
              class="chip-btn"
              disabled={progress.current === 0}
              onClick={() => setProgress(back)}
            >
              {t("set.back")}
            </button>
            {last ? (
              <button type="button" class="chip-btn primary" onClick={() => finish(latest.current)}>
                {t("onboard.finish")}
              </button>
            ) : (
              <button type="button" class="chip-btn primary" onClick={() => setProgress((p) => next(p, steps, health))}>
                {t("onboard.next")}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

// A refused finish in the user's words, with the backend's as detail. A
// taken hotkey cannot be mended on any step, so the fields of the two
// hotkeys come with it, rebinding at once as in the settings. One refusal
// shows at a time, the last rebind's in place of the finish's, and none
// once a hotkey is accepted.
function FinishProblem(props: {
  bridge: Bridge;
  language: string;
  error: string;
  config: Config;
  setConfig: (update: (c: Config) => Config) => void;
  isWindows: boolean;
}) {
  const [refusal, setRefusal] = useState<string | null>(props.error);
  const present = usePresent();
  const capture = async (field: HotkeyField, hotkey: Config["hotkey"]) => {
    props.setConfig((c) => ({ ...c, [field]: hotkey }));
    setRefusal(null);
    try {
      await rebindHotkey(props.bridge, field, hotkey);
    } catch (error) {
      if (present.current) setRefusal(errorText(error));
    }
  };
  const hotkeys = refusalKey(props.error) === "set.hotkeyRefused";
  return (
    <div class="onboard-finish-problem">
      {refusal !== null && (
        <FieldError>
          <RefusalText language={props.language} text={refusal} otherwise="onboard.finishFailed" />
        </FieldError>
      )}
      {hotkeys &&
        HOTKEY_FIELDS.map(({ field, labelKey }) => (
          <HotkeyCaptureField
            key={field}
            language={props.language}
            labelKey={labelKey}
            hotkey={props.config[field]}
            windows={props.isWindows}
            onCaptured={(hotkey) => void capture(field, hotkey)}
          />
        ))}
    </div>
  );
}

// Asks for the accessibility permission at once and then at every poll
// interval for as long as it is shown (its step, permission not yet seen).
export function PermissionPoll({ bridge, onGranted }: { bridge: Bridge; onGranted: () => void }) {
  const clock = useContext(ClockContext);
  const granted = useRef(onGranted);
  granted.current = onGranted;
  useEffect(() => {
    const ask = () =>
      void bridge
        .invoke<unknown>("ax_permission")
        .then((yes) => yes === true && granted.current())
        .catch(() => undefined);
    ask();
    return every(clock, PERMISSION_POLL_MS, ask);
  }, [bridge, clock]);
  return null;
}

// One button per step: done steps show a tick, the rest their numbers;
// steps beyond the furthest reached cannot be chosen yet.
export function OnboardingRail(props: {
  language: string;
  progress: Progress;
  steps: readonly StepId[];
  go: (index: number) => void;
}) {
  return (
    <nav class="onboard-rail" aria-label={translate(props.language, "onboard.rail.label")}>
      {railEntries(props.progress, props.steps).map((entry, i) => (
        <button
          type="button"
          key={entry.id}
          class={`onboard-rail-step ${entry.mark === "done" || entry.mark === "current" ? entry.mark : ""}`}
          aria-current={entry.mark === "current" ? "step" : undefined}
          disabled={!entry.enabled}
          onClick={() => entry.mark !== "current" && props.go(i)}
        >
          <span class="onboard-rail-dot">{entry.dot}</span>
          <span>{translate(props.language, entry.railKey)}</span>
        </button>
      ))}
    </nav>
  );
}

export function UntestedWarning(props: { language: string; onContinue: () => void; onTestNow: () => void }) {
  const t = (key: TextKey) => translate(props.language, key);
  return (
    <div class="warning-modal" role="alert">
      <p class="warning-text">
        {"⚠️ "}
        <strong>{t("onboard.connect.untested.title")}</strong>
        {" —"} {t("onboard.connect.untested.body")}
      </p>
      <div class="warning-actions">
        <button type="button" class="chip-btn" onClick={props.onContinue}>
          {t("onboard.connect.untested.continue")}
        </button>
        <button type="button" class="chip-btn primary" onClick={props.onTestNow}>
          {t("onboard.connect.untested.testNow")}
        </button>
      </div>
    </div>
  );
}

interface StepProps {
  step: StepId;
  bridge: Bridge;
  config: Config;
  setConfig: (update: (c: Config) => Config) => void;
  isWindows: boolean;
  health: BackendHealth | null;
  testError: string | null;
  testing: boolean;
  change: (field: ConnectionField, value: string) => void;
  test: () => void;
  granted: boolean;
  advance: () => void;
}

function StepBody(props: StepProps) {
  switch (props.step) {
    case "welcome":
      return <WelcomeStep {...props} />;
    case "install":
      return <InstallStep {...props} />;
    case "connect":
      return <ConnectStep {...props} />;
    case "permission":
      return <PermissionStep {...props} />;
    case "reminder":
      return <ReminderStep {...props} />;
  }
}

function WelcomeStep({ config, isWindows }: StepProps) {
  const t = (key: TextKey) => translate(config.language, key);
  return (
    <div class="onboard-body welcome">
      <div class="welcome-logo" aria-hidden="true">
        💬
      </div>
      <h1>Talvex</h1>
      <p class="welcome-tagline">{t("welcome.tagline")}</p>
      <ul class="welcome-points">
        <li>{t("welcome.point.menubar")}</li>
        <li>{fill(t("welcome.point.hotkey"), "{key}", hotkeyLabel(config.hotkey, isWindows))}</li>
        <li>{t("welcome.point.local")}</li>
      </ul>
    </div>
  );
}

function InstallStep({ bridge, config }: StepProps) {
  const lang = config.language;
  const t = (key: TextKey) => translate(lang, key);
  return (
    <div class="onboard-body">
      <h1>{t("onboard.install.title")}</h1>
      <p class="settings-hint">{t("onboard.install.intro")}</p>
      <p>{t("onboard.install.step1")}</p>
      <CommandRow bridge={bridge} text={t("guide.9router.1")} language={lang} />
      <p>{t("onboard.install.step2")}</p>
      <CommandRow bridge={bridge} text={t("guide.9router.2")} language={lang} />
      <p class="settings-hint">{t("onboard.install.step3")}</p>
    </div>
  );
}

function ConnectStep(props: StepProps) {
  const lang = props.config.language;
  const t = (key: TextKey) => translate(lang, key);
  return (
    <div class="onboard-body">
      <h1>{t("onboard.connect.title")}</h1>
      <p class="settings-hint">{t("onboard.connect.intro")}</p>
      <AiConnectionPanel
        bridge={props.bridge}
        language={lang}
        config={props.config}
        onChange={props.change}
        health={props.health}
        onTest={props.test}
        testing={props.testing}
        error={
          props.testError !== null && (
            <FieldError>
              <RefusalText language={lang} text={props.testError} otherwise="set.testFailed" />
            </FieldError>
          )
        }
        showGuide
      />
    </div>
  );
}

function CommandRow({ bridge, text, language }: { bridge: Bridge; text: string; language: string }) {
  return (
    <div class="onboard-cmd">
      <code>{text}</code>
      <CopyButton bridge={bridge} text={text} language={language} />
    </div>
  );
}

function PermissionStep({ bridge, config, setConfig, granted, advance }: StepProps) {
  const lang = config.language;
  const t = (key: TextKey) => translate(lang, key);
  const recheck = () =>
    void bridge
      .invoke<unknown>("ax_permission")
      .then((yes) => yes === true && advance())
      .catch(() => undefined);
  return (
    <div class="onboard-body">
      <h1>{t("onboard.permission.title")}</h1>
      <p class="settings-hint">{t("onboard.permission.why")}</p>
      {granted ? (
        <>
          <p class="onboard-permission-status granted">{t("onboard.permission.granted")}</p>
          <WhatsappNamePanel
            bridge={bridge}
            language={lang}
            name={config.whatsappSelfName}
            onChange={(name) => setConfig((c) => ({ ...c, whatsappSelfName: name }))}
          />
        </>
      ) : (
        <>
          <div class="settings-actions">
            <button
              type="button"
              class="chip-btn"
              onClick={() => void bridge.invoke("open_accessibility_settings").catch(() => undefined)}
            >
              {t("onboard.permission.openBtn")}
            </button>
            <button type="button" class="chip-btn" onClick={recheck}>
              {t("onboard.permission.recheck")}
            </button>
          </div>
          <p class="onboard-permission-status">{t("onboard.permission.checking")}</p>
          <button type="button" class="onboard-skip" onClick={advance}>
            {t("onboard.permission.skip")}
          </button>
        </>
      )}
    </div>
  );
}

function ReminderStep({ bridge, config, setConfig }: StepProps) {
  const lang = config.language;
  const t = (key: TextKey) => translate(lang, key);
  const [permitted, setPermitted] = useState<boolean | null>(null);
  const present = useRef(true);
  useEffect(
    () => () => {
      present.current = false;
    },
    [],
  );
  const on = config.reminder.enabled;
  const setReminder = (change: Partial<Config["reminder"]>) =>
    setConfig((c) => ({ ...c, reminder: { ...c.reminder, ...change } }));
  const toggle = async (enabled: boolean) => {
    setReminder({ enabled });
    if (!enabled) return;
    await requestNotificationPermission(bridge).catch(() => undefined);
    try {
      const answer = await notificationPermissionGranted(bridge);
      if (present.current) setPermitted(answer);
    } catch {
      // The stored answer stays.
    }
  };
  return (
    <div class="onboard-body">
      <h1>{t("onboard.reminder.title")}</h1>
      <p class="settings-hint">{t("onboard.reminder.body")}</p>
      <SwitchRow label={t("onboard.reminder.enableToggle")} on={on} onChange={(v) => void toggle(v)} />
      <label>
        <span>{t("set.reminderTime")}</span>
        <input
          type="time"
          value={config.reminder.time}
          disabled={!on}
          onInput={(e) => setReminder({ time: (e.currentTarget as HTMLInputElement).value })}
        />
      </label>
      <div class="onboard-presets">
        {REMINDER_PRESETS.map((preset) => (
          <button
            type="button"
            key={preset.key}
            class={`chip-btn ${config.reminder.time === preset.time ? "sel" : ""}`}
            disabled={!on}
            onClick={() => setReminder({ time: preset.time })}
          >
            {t(preset.key)}
          </button>
        ))}
      </div>
      {on && permitted === false && (
        <p class="note err">
          {"⚠️ "}
          {t("set.reminderNotifOff")}
        </p>
      )}
      <p class="settings-hint">{t("onboard.reminder.adjustHint")}</p>
    </div>
  );
}
