// Serves the built page on a loopback port and drives Debian's Chromium
// with a scripted shell standing in for the program.
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

// A first run's stored configuration (the Windows defaults, not onboarded).
export const FIRST_RUN_CONFIG = {
  backend: "lmStudio",
  endpoint: "http://localhost:1234",
  model: "",
  hotkey: { mods: ["ctrl", "alt"], code: "KeyA" },
  launchAtLogin: true,
  language: "auto",
  theme: "system",
  onboarded: false,
  version: 2,
  lastSource: null,
  whatsappSelfName: null,
  reminder: { enabled: false, time: "17:30" },
  reminderHotkey: { mods: ["alt"], code: "KeyR" },
  simulatorMode: false,
};

export const DIST = new URL("../dist/", import.meta.url).pathname;

// The policy the program serves every page under (`content_security_policy`
// in src/platform/app_context.cpp), for the bundle the built page names.
export function pagePolicy(dist = DIST) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const src = /<script[^>]*\ssrc="\/([^"]+)"/.exec(html)?.[1];
  const hash = createHash("sha256").update(readFileSync(join(dist, src))).digest("base64");
  return (
    `default-src 'none'; script-src 'sha256-${hash}'; style-src 'self'; img-src 'self'; ` +
    "connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"
  );
}

// Exact paths of the build only, as the program's asset table serves them,
// under the program's page policy.
export function serve(dist = DIST) {
  const policy = pagePolicy(dist);
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      "content-type": TYPES[extname(file)] ?? "application/octet-stream",
      "content-security-policy": policy,
    });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), "talvex-ui-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport: { width: 640, height: 620 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The built page served and one Chromium for a whole test file, both
// closed after its last test.
export function servedPage() {
  const env = { server: undefined, browser: undefined };
  beforeAll(async () => {
    env.server = await serve();
    env.browser = await launch();
  });
  afterAll(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// Runs in the page before its own script: the shell's wire, answering
// commands from the scenario and recording what the page did.
function installShell(scenario) {
  const listeners = new Map();
  let next = 1;
  window.__shellCalls = [];
  window.__shellFire = (event, payloadJson, to) => {
    for (const l of listeners.values()) {
      if (l.event !== event) continue;
      if (l.thisWindow && to !== undefined && to !== scenario.label) continue;
      l.handler(payloadJson);
    }
  };
  window.__TALVEX_SHELL__ = {
    label: scenario.label,
    invoke(command, argsJson) {
      window.__shellCalls.push([command, argsJson]);
      const answer = scenario.answers[command];
      if (!answer) return Promise.reject(JSON.stringify(`Command ${command} not found`));
      return answer.ok ? Promise.resolve(answer.json) : Promise.reject(answer.json);
    },
    listen(event, thisWindow, handler) {
      listeners.set(next, { event, thisWindow, handler });
      return Promise.resolve(next++);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    emit(event, payloadJson) {
      window.__shellFire(event, payloadJson);
      return Promise.resolve();
    },
    openChannel() {},
    closeChannel() {},
    hideWindow: () => Promise.resolve(),
    startDragging: () => Promise.resolve(),
    openUrl: () => Promise.resolve(),
  };
}

// A new page of the built interface in the window `label`; `errors`
// collects whatever the page logs as an error or throws.
export async function openPage(context, url, label, answers) {
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()}`));
  page.on("response", (r) => r.status() >= 400 && errors.push(`${r.status()}: ${r.url()}`));
  await page.addInitScript(installShell, { label, answers });
  return { page, errors, open: () => page.goto(url) };
}

export const ok = (value) => ({ ok: true, json: JSON.stringify(value) });
export const err = (text) => ({ ok: false, json: JSON.stringify(text) });
