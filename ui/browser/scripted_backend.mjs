// A backend with a memory for the flows of the onboarding and the settings:
// it wraps the harness's shell, keeps the stored configuration (a save
// changes what the next load answers) and answers the probe, the rebinds
// and the WhatsApp capture from the scenario. Install it after openPage.
export async function installBackend(page, scenario) {
  await page.addInitScript((s) => {
    const wire = window.__TALVEX_SHELL__;
    let stored = s.config;
    window.__stored = () => stored;
    // The scenario itself, for a test that changes its answers midway.
    window.__backend = s;
    window.__saved = [];
    window.__opened = [];
    window.__hidden = 0;
    const answer = (value) => Promise.resolve(JSON.stringify(value));
    const refuse = (text) => Promise.reject(JSON.stringify(text));
    const plain = wire.invoke.bind(wire);
    wire.invoke = (command, argsJson) => {
      window.__shellCalls.push([command, argsJson]);
      const args = JSON.parse(argsJson);
      switch (command) {
        case "is_windows":
          return answer(true);
        case "load_config":
          return answer(stored);
        case "save_config":
          if (s.refuseSaves > 0) {
            s.refuseSaves -= 1;
            return refuse(s.saveError);
          }
          window.__saved.push(args.config);
          stored = args.config;
          return answer(null);
        case "ai_health":
          return answer(s.health);
        case "rebind_hotkey":
        case "rebind_reminder_hotkey": {
          const refused = (s.refuse ?? {})[command];
          return refused ? refuse(refused) : answer(null);
        }
        case "capture_whatsapp_name":
          return s.whatsapp.ok ? answer(s.whatsapp.value) : refuse(s.whatsapp.value);
        case "close_reminder":
        case "open_reminder":
        case "open_onboarding":
        case "open_notification_settings":
          return answer(null);
        default:
          window.__shellCalls.pop();
          return plain(command, argsJson);
      }
    };
    window.__emitted = [];
    const emit = wire.emit.bind(wire);
    wire.emit = (event, payloadJson) => {
      window.__emitted.push([event, window.__saved.length]);
      return emit(event, payloadJson);
    };
    wire.hideWindow = () => {
      window.__hidden += 1;
      return Promise.resolve();
    };
    wire.openUrl = (url) => {
      window.__opened.push(url);
      return Promise.resolve();
    };
  }, scenario);
}

// The commands the page sent, in order, with their arguments read back.
export const callsOf = (page) =>
  page.evaluate(() => window.__shellCalls.map(([c, a]) => ({ command: c, args: JSON.parse(a) })));
