// Drives the real narvi-author executable: a private X server, WebKit's WebDriver in front of the
// app, xdotool for the native GTK windows that WebDriver cannot see. Every process started here
// lives in a process group of its own and is killed by group, whatever happens to the test.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { By, WebDriver, until } from 'selenium-webdriver';
import seleniumHttp from 'selenium-webdriver/http/index.js';

export { By, until };

/** The main window's title in the edition the tests are built for. */
export const WINDOW_TITLE = 'Narvi Author — Bloom';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const appBinary = path.resolve(repoRoot, process.env.NARVI_APP ?? 'build/narvi-author');
export const wmDeleteWindowBinary = path.resolve(
  repoRoot,
  process.env.NARVI_WM_DELETE_WINDOW ?? path.join(path.dirname(appBinary), 'wm_delete_window'),
);
export const artifactsDir = path.join(repoRoot, 'tests/e2e/.artifacts');

// Deadlines, not expectations: they only turn a hang into a failure.
const CALL_DEADLINE_MS = 40_000;
const SCRIPT_TIMEOUT_MS = 30_000;
const STARTUP_DEADLINE_MS = 20_000;
const XDOTOOL_DEADLINE_MS = 15_000;
const GROUP_EXIT_DEADLINE_MS = 5_000;

// The name the app reports to WebDriver; a session must ask for exactly this browser.
const APP_INFO_NAME = 'narvi-author';

// ---------------------------------------------------------------------------------------------
// Process groups

const liveGroups = new Map(); // pgid -> label

function killGroupNow(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch {
    // Already gone.
  }
}

// Last resort when the test process itself is going away; only synchronous work is possible.
function killAllGroupsNow() {
  for (const pgid of liveGroups.keys()) killGroupNow(pgid, 'SIGKILL');
  liveGroups.clear();
}
process.on('exit', killAllGroupsNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAllGroupsNow();
    process.exit(128 + os.constants.signals[signal]);
  });
}

/** Live (non-zombie) processes, read from /proc: pid, parent, group, command name. */
export function listProcesses() {
  const result = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;
    }
    // The command name is in parentheses and may itself hold spaces or parentheses.
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const [state, ppid, pgrp] = stat.slice(close + 2).split(' ');
    if (state === 'Z' || state === 'X') continue;
    result.push({ pid: Number(entry), ppid: Number(ppid), pgid: Number(pgrp), name });
  }
  return result;
}

export function processesInGroup(pgid) {
  return listProcesses().filter((p) => p.pgid === pgid);
}

export function isAlive(pid) {
  return listProcesses().some((p) => p.pid === pid);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls until `check` returns a truthy value or the deadline passes; returns the last value. */
export async function pollUntil(check, deadlineMs, intervalMs = 50) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await check();
    if (value || Date.now() >= end) return value;
    await sleep(intervalMs);
  }
}

/**
 * Polls like `pollUntil` and answers the first truthy value; when the deadline passes first it
 * fails with `message`, a text or a function of the last value (which may be async).
 */
export async function waitFor(check, deadlineMs, message, intervalMs = 100) {
  const value = await pollUntil(check, deadlineMs, intervalMs);
  if (!value) throw new Error(typeof message === 'function' ? await message(value) : message);
  return value;
}

/** SIGTERM to the whole group, then SIGKILL to whatever is still there after a grace period. */
export async function stopGroup(pgid) {
  if (!liveGroups.has(pgid)) return;
  killGroupNow(pgid, 'SIGTERM');
  const empty = await pollUntil(() => processesInGroup(pgid).length === 0, GROUP_EXIT_DEADLINE_MS);
  if (!empty) {
    killGroupNow(pgid, 'SIGKILL');
    await pollUntil(() => processesInGroup(pgid).length === 0, GROUP_EXIT_DEADLINE_MS);
  }
  liveGroups.delete(pgid);
}

/** Keeps the last part of a stream's output, for diagnostics. */
function tail(stream, limit = 64 * 1024) {
  const box = { text: '' };
  stream?.setEncoding('utf8');
  stream?.on('data', (chunk) => {
    box.text = (box.text + chunk).slice(-limit);
  });
  return box;
}

/**
 * Starts a program in a new process group and tracks it. `exited` resolves with
 * {code, signal} when the program itself ends.
 */
export function spawnGroup(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options, detached: true });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    child.on('error', (error) => resolve({ code: null, signal: null, error }));
  });
  // After exit, once its output has been read to the end.
  const closed = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  if (child.pid !== undefined) liveGroups.set(child.pid, command);
  return { child, pid: child.pid, stdout: tail(child.stdout), stderr: tail(child.stderr), exited, closed };
}

export function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

// ---------------------------------------------------------------------------------------------
// Temporary folders

const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

/** A folder of its own under the system's temporary folder, removed when the tests end. */
export function makeTempDir(prefix = 'narvi-e2e-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

/**
 * A home of its own for one test: nothing the app or GTK writes (settings, recent files, caches,
 * copies of unsaved changes) reaches the real user's folders.
 */
export function makeHome() {
  const home = makeTempDir('narvi-e2e-home-');
  const dirs = {
    home,
    config: path.join(home, 'config'),
    data: path.join(home, 'data'),
    cache: path.join(home, 'cache'),
    state: path.join(home, 'state'),
    runtime: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

/** A minimal environment: nothing of the caller's session leaks into the app. */
export function appEnvironment(display, home, extra = {}) {
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    HOME: home.home,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_STATE_HOME: home.state,
    XDG_RUNTIME_DIR: home.runtime,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    ...extra,
  };
  if (display !== undefined) env.DISPLAY = display;
  return env;
}

/** Everything below `dir`, as paths relative to it; folders end in "/". */
export function entriesBelow(dir) {
  return fs
    .readdirSync(dir, { recursive: true, withFileTypes: true })
    .map((entry) => {
      const relative = path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name));
      return entry.isDirectory() ? `${relative}/` : relative;
    })
    .sort();
}

/** A play-root folder: `files` maps relative paths to contents. */
export function makePlayRoot(files, prefix = 'narvi-e2e-root-') {
  const root = makeTempDir(prefix);
  for (const [relative, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.writeFileSync(path.join(root, relative), content);
  }
  return root;
}

/** A valid PNG of the given size (opaque grey pixels), so a loaded image can be measured. */
export function pngBytes(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8); // 8-bit greyscale, no interlace
  // Each row: filter byte 0, then one grey byte per pixel.
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Starts the app itself, not through the driver: no automation, the given environment only. */
export function launchDirect({ display, home, env = {} }) {
  return spawnGroup(appBinary, [], { env: appEnvironment(display, home, env), cwd: home.home });
}

// ---------------------------------------------------------------------------------------------
// X server

/** A private Xvfb on a display number the server picks itself. */
export async function startXvfb() {
  const server = spawnGroup(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x800x24', '-noreset', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const fd = server.child.stdio[3];
  const number = await withDeadline(
    new Promise((resolve, reject) => {
      let text = '';
      fd.setEncoding('utf8');
      fd.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      server.exited.then(() => reject(new Error(`Xvfb ended before it was ready: ${server.stderr.text}`)));
    }),
    STARTUP_DEADLINE_MS,
    'Xvfb start',
  ).catch(async (error) => {
    await stopGroup(server.pid);
    throw error;
  });
  return {
    display: `:${number}`,
    pid: server.pid,
    stop: () => stopGroup(server.pid),
  };
}

// ---------------------------------------------------------------------------------------------
// xdotool

function run(command, args, env, deadlineMs = XDOTOOL_DEADLINE_MS) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: deadlineMs, killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      if (error) {
        error.stderr = stderr;
        error.message = `${command} ${args.join(' ')}: ${error.killed ? 'deadline passed' : error.message}`;
        reject(error);
      } else {
        resolve(stdout);
      }
    });
  });
}

function escapeRegex(text) {
  return text.replace(/[.[\]()*+?{}|^$\\]/g, '\\$&');
}

export class Screen {
  constructor(display) {
    this.attach(display);
  }

  attach(display) {
    this.display = display;
    this.env = { PATH: process.env.PATH ?? '/usr/bin:/bin', DISPLAY: display, LANG: 'C.UTF-8' };
  }

  xdotool(args, deadlineMs) {
    return run('xdotool', args, this.env, deadlineMs);
  }

  /**
   * Ids of the visible windows whose name matches the regular expression. xdotool dies of an X
   * error when a window vanishes while it walks the window tree; that walk is simply repeated.
   */
  async searchVisible(regex) {
    for (let attempt = 1; ; attempt++) {
      try {
        const out = await this.xdotool(['search', '--onlyvisible', '--name', regex]);
        return out.split('\n').filter(Boolean);
      } catch (error) {
        const xError = /X Error/.test(error.stderr);
        if (error.code === 1 && !xError) return []; // nothing matched
        if (!xError || attempt === 20) throw error;
      }
    }
  }

  /**
   * The visible window whose title is exactly `title`, waiting for it to appear. xdotool matches
   * names case-insensitively, so the exact title is checked afterwards.
   */
  async findWindow(title, deadlineMs = XDOTOOL_DEADLINE_MS) {
    const id = await pollUntil(async () => (await this.windowsTitled(title))[0], deadlineMs, 100);
    if (!id) {
      const open = await this.openNativeDialogs().catch(() => []);
      throw new Error(`no visible window titled "${title}" appeared; visible: ${JSON.stringify(open)}`);
    }
    return id;
  }

  /** Visible windows whose title is exactly `title`, without waiting. */
  async windowsTitled(title) {
    const ids = await this.searchVisible(`^${escapeRegex(title)}$`);
    const named = await Promise.all(ids.map(async (id) => ((await this.windowName(id)) === title ? id : null)));
    return named.filter(Boolean);
  }

  async windowName(id) {
    try {
      return (await this.xdotool(['getwindowname', id])).replace(/\n$/, '');
    } catch {
      return null; // gone meanwhile
    }
  }

  /** Visible windows that carry a title (the toplevels: GTK's child windows have none). */
  visibleWindows() {
    return this.searchVisible('.');
  }

  async geometry(id) {
    const out = await this.xdotool(['getwindowgeometry', '--shell', id]);
    const value = (key) => Number(new RegExp(`^${key}=(\\d+)$`, 'm').exec(out)?.[1]);
    return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  }

  /**
   * Focuses the window (there is no window manager to do it) and presses the keys in turn.
   * Focus a window once: focusing it again while a popup of it is up (the location field's
   * completion list of a chooser) leaves it deaf to the keys that follow.
   */
  async focusAndKey(id, ...keys) {
    await this.xdotool(['windowfocus', '--sync', id, 'key', '--delay', '40', ...keys]);
  }

  /** A real pointer click at a point of the screen. */
  async click(x, y) {
    await this.xdotool(['mousemove', '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1']);
  }

  /**
   * Clicks the middle of a page element with the pointer, outside WebDriver: for clicks after
   * which the page is gone, whose WebDriver answer would be lost with it.
   */
  async clickElement(windowId, element) {
    const rect = await element.getRect();
    const window = await this.geometry(windowId);
    await this.click(window.x + rect.x + rect.width / 2, window.y + rect.y + rect.height / 2);
  }

  /** Presses the keys in the window that has the focus. */
  async key(...keys) {
    await this.xdotool(['key', '--delay', '40', ...keys]);
  }

  /** Types the text into the window that has the focus. */
  async type(text) {
    await this.xdotool(['type', '--delay', '20', text], 60_000);
  }

  /** Waits until no visible window has this exact title. */
  async waitGone(title, deadlineMs = XDOTOOL_DEADLINE_MS) {
    const gone = await pollUntil(async () => (await this.windowsTitled(title)).length === 0, deadlineMs, 100);
    if (!gone) throw new Error(`the window "${title}" is still open`);
  }

  /** Titles of the visible windows other than `exceptIds`: the native dialogs left open. */
  async openNativeDialogs(exceptIds = []) {
    const ids = (await this.visibleWindows()).filter((id) => !exceptIds.includes(id));
    return (await Promise.all(ids.map((id) => this.windowName(id)))).filter((name) => name !== null);
  }

  /**
   * Answers a GTK file or folder chooser by typing a path into its location field; a relative
   * path is taken from the folder the chooser shows. A chooser without a starting folder opens on
   * "Recent", which takes no typed path, so for an absolute path it is sent home first.
   */
  async choosePath(title, targetPath) {
    await this.choosePathIn(await this.findWindow(title), targetPath);
    await this.waitGone(title);
  }

  /**
   * Like `choosePath`, for one chooser window, and done once that window is gone: for choosers
   * whose answer may bring up another window of the same title (an error message).
   */
  async choosePathIn(id, targetPath) {
    const keys = path.isAbsolute(targetPath) ? ['alt+Home', 'ctrl+l', 'ctrl+a'] : ['ctrl+l', 'ctrl+a'];
    await this.focusAndKey(id, ...keys);
    await this.type(targetPath);
    await this.key('Return');
    const gone = async () => !(await this.searchVisible('.')).includes(id);
    // The completion list of the typed folder may have popped up before the Return arrived; then
    // the Return only closes the list, and the chooser needs another one.
    for (let extra = 0; extra < 2; extra++) {
      if (await pollUntil(gone, 2000, 100)) return;
      await this.key('Return');
    }
    if (!(await pollUntil(gone, XDOTOOL_DEADLINE_MS, 100))) throw new Error(`the chooser ${id} is still open`);
  }

  async cancelChooser(title) {
    await this.focusAndKey(await this.findWindow(title), 'Escape');
    await this.waitGone(title);
  }

  /** Sends a window manager's close request (ICCCM WM_DELETE_WINDOW) to the window. */
  async requestClose(id) {
    await run(wmDeleteWindowBinary, [id], this.env);
  }
}

// ---------------------------------------------------------------------------------------------
// WebDriver

/**
 * The X server shared by every test of the calling file: started before its first test and
 * stopped after its last. The screen handed back is attached to it from the first test on.
 */
export function sharedScreen() {
  const screen = new Screen(undefined);
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
    screen.attach(xvfb.display);
  });
  after(async () => {
    await xvfb?.stop();
  });
  return screen;
}

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function portAcceptsConnections(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/** Whether /proc/net/tcp lists a socket listening on the local port. */
export function portListening(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return ['/proc/net/tcp', '/proc/net/tcp6'].some((file) => {
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch {
      return false;
    }
    // Columns: sl local_address rem_address st ...; state 0A is LISTEN.
    return text
      .split('\n')
      .slice(1)
      .some((line) => {
        const [, local, , state] = line.trim().split(/\s+/);
        return local?.endsWith(`:${hex}`) && state === '0A';
      });
  });
}

async function driverReady(port, server) {
  const ready = await pollUntil(
    async () => {
      if (server.child.exitCode !== null) return true;
      return new Promise((resolve) => {
        const request = http.get({ host: '127.0.0.1', port, path: '/status', timeout: 2000 }, (response) => {
          response.resume();
          resolve(response.statusCode === 200);
        });
        request.on('error', () => resolve(false));
        request.on('timeout', () => request.destroy());
      });
    },
    STARTUP_DEADLINE_MS,
    50,
  );
  if (!ready || server.child.exitCode !== null)
    throw new Error(`WebKitWebDriver did not start: ${server.stderr.text}${server.stdout.text}`);
}

/** Every request to the driver gets a deadline, POST /session included. */
function guardedExecutor(url) {
  const client = new seleniumHttp.HttpClient(url, new http.Agent({ keepAlive: false }));
  return new seleniumHttp.Executor({
    send: (request) =>
      withDeadline(client.send(request), CALL_DEADLINE_MS, `WebDriver ${request.method} ${request.path}`),
  });
}

let launchCounter = 0;

const shellQuote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

/**
 * The driver starts the app itself, so its exit status is lost; a wrapper in between writes it
 * to a file once the app ends.
 */
function exitRecordingWrapper(binary, statusFile) {
  const wrapper = path.join(makeTempDir('narvi-e2e-wrapper-'), 'narvi-author');
  fs.writeFileSync(wrapper, `#!/bin/sh\n${shellQuote(binary)} "$@"\necho $? > ${shellQuote(statusFile)}\n`, {
    mode: 0o755,
  });
  return wrapper;
}

/**
 * Launches the app through WebKitWebDriver with the given environment (the driver hands its own
 * environment and working folder to the app) and opens a session on its page. `binary` replaces
 * the app under test, for example with an installed copy.
 */
export async function launchApp({ display, home, env = {}, exitStatusFile, binary = appBinary, cwd }) {
  const port = await freePort();
  const environment = appEnvironment(display, home, { NARVI_AUTOMATION: '1', ...env });
  const server = spawnGroup('WebKitWebDriver', [`--port=${port}`], { env: environment, cwd });
  const started = exitStatusFile ? exitRecordingWrapper(binary, exitStatusFile) : binary;
  const launch = {
    index: ++launchCounter,
    driver: null,
    server,
    log: () => `${server.stdout.text}${server.stderr.text}`,
    async close() {
      if (this.driver) {
        // Ending the session ends the app; the group is stopped either way.
        await withDeadline(this.driver.quit(), CALL_DEADLINE_MS, 'WebDriver quit').catch(() => {});
        this.driver = null;
      }
      await stopGroup(server.pid);
    },
  };
  try {
    await driverReady(port, server);
    const driver = WebDriver.createSession(guardedExecutor(`http://127.0.0.1:${port}/`), {
      browserName: APP_INFO_NAME,
      'webkitgtk:browserOptions': { binary: started, args: [] },
    });
    await driver.getSession();
    launch.driver = driver;
    await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS });
  } catch (error) {
    await launch.close();
    error.message = `launching ${binary} failed: ${error.message}\n${launch.log()}`;
    throw error;
  }
  return launch;
}

/**
 * Calls the backend the way the page's bridge does and returns the reply untouched:
 * {ok, json}, where json is the JSON text of the result or of the error. `args` is an object,
 * or JSON text when exact numbers must travel.
 */
export async function callBridge(driver, kind, name, args = {}) {
  return driver.executeAsyncScript(
    `const [kind, name, argsJson, done] = arguments;
     ${DISPATCH_CALL}
     const onReply = (event) => {
       const detail = event.detail;
       if (typeof detail !== 'string' || !detail.startsWith(id + ':')) return;
       document.removeEventListener('narvi-bridge-reply', onReply);
       done({ ok: detail[String(id).length + 1] === 'R', json: detail.slice(String(id).length + 2) });
     };
     document.addEventListener('narvi-bridge-reply', onReply);
     dispatch();`,
    kind,
    name,
    argsJson(args),
  );
}

/**
 * Sends a call without waiting for its reply, for calls that take the page away: the call starts
 * only after this script's own answer is on its way back to the driver.
 */
export async function postBridge(driver, kind, name, args = {}) {
  await driver.executeScript(
    `const [kind, name, argsJson] = arguments;
     ${DISPATCH_CALL}
     setTimeout(dispatch, 50);`,
    kind,
    name,
    argsJson(args),
  );
}

const argsJson = (args) => (typeof args === 'string' ? args : JSON.stringify(args));

// Ids far above the page's own, so the page ignores these replies and the tests ignore its.
const DISPATCH_CALL = `
  window.__e2eCallId = (window.__e2eCallId || 1000000000) + 1;
  const id = window.__e2eCallId;
  const message = '{"id":' + id + ',"kind":' + JSON.stringify(kind) + ',"name":' + JSON.stringify(name) +
    ',"args":' + argsJson + '}';
  const dispatch = () => document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail: message }));`;

export async function waitForElement(driver, css, deadlineMs = STARTUP_DEADLINE_MS) {
  return driver.wait(until.elementLocated(By.css(css)), deadlineMs, `no element matches ${css}`);
}

// ---------------------------------------------------------------------------------------------
// Failure evidence

function safeName(text) {
  return text.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 100);
}

/** Saves what can be seen of a failed test: the page, the open windows, the driver's log. */
export async function saveEvidence(testName, { driver, screen, log }) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const base = path.join(artifactsDir, safeName(testName));
  if (driver) {
    try {
      const png = await withDeadline(driver.takeScreenshot(), 10_000, 'screenshot');
      fs.writeFileSync(`${base}.png`, Buffer.from(png, 'base64'));
    } catch {
      // The app may be the thing that failed.
    }
  }
  const notes = [];
  if (screen) {
    try {
      notes.push(`visible windows: ${JSON.stringify(await screen.openNativeDialogs())}`);
    } catch (error) {
      notes.push(`window list failed: ${error.message}`);
    }
  }
  if (log) notes.push(`driver and app output:\n${log}`);
  fs.writeFileSync(`${base}.txt`, notes.join('\n'));
}

/**
 * Keeps a picture of the page under tests/e2e/.artifacts when NARVI_E2E_SCREENSHOTS is set, for
 * looking at what a test drove; otherwise does nothing.
 */
export async function saveScreenshot(driver, name) {
  if (!process.env.NARVI_E2E_SCREENSHOTS) return;
  fs.mkdirSync(artifactsDir, { recursive: true });
  // Two frames, so that what the test just changed has been drawn.
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  const png = await withDeadline(driver.takeScreenshot(), 10_000, 'screenshot');
  fs.writeFileSync(path.join(artifactsDir, `${safeName(name)}.png`), Buffer.from(png, 'base64'));
}

/**
 * Runs `body` with a freshly launched app and stops every process of it afterwards, also when
 * the body fails (whose evidence is then saved first).
 */
export async function withApp(t, { screen, home, env, exitStatusFile, binary, cwd }, body) {
  const app = await launchApp({ display: screen.display, home, env, exitStatusFile, binary, cwd });
  try {
    await body(app);
  } catch (error) {
    await saveEvidence(`${t.fullName ?? t.name}-${app.index}`, { driver: app.driver, screen, log: app.log() });
    throw error;
  } finally {
    await app.close();
  }
}

/** Writes the app's settings file into a test home, as the app itself would have stored it. */
export function writeSettings(home, settings) {
  const dir = path.join(home.config, 'org.narvi.Author');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(settings, null, 2));
}

/** A home whose settings remember `last` as the last play-root and `recent` as the recent ones. */
export function homeRemembering(last, recent = [last]) {
  const home = makeHome();
  writeSettings(home, { last_play_root: last, recent_play_roots: recent });
  return home;
}

/** The text of the first element matching `css`, or null. */
export const textOf = (driver, css) =>
  driver.executeScript('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);

/** The texts of every element matching `css`, in document order. */
export const textsOf = (driver, css) =>
  driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);', css);

/** How many elements match `css`. */
export const countOf = (driver, css) =>
  driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);

/** Decodes an 8-bit RGB or RGBA PNG (what WebDriver screenshots are) into its pixels. */
export function decodePng(buffer) {
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const chunk = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR')
      header = { width: chunk.readUInt32BE(0), height: chunk.readUInt32BE(4), depth: chunk[8], colour: chunk[9] };
    else if (type === 'IDAT') data.push(chunk);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  if (!header || header.depth !== 8 || (header.colour !== 2 && header.colour !== 6))
    throw new Error(`unsupported PNG: ${JSON.stringify(header)}`);
  const { width, height } = header;
  const channels = header.colour === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return {
    width,
    height,
    /** [r, g, b] of the pixel at (x, y), rounded to the nearest pixel. */
    pixel(x, y) {
      const i = (Math.round(y) * width + Math.round(x)) * channels;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

/**
 * The two ways the app's page is drawn: composited (what WebDriver's screenshots need) and not
 * (what users without a GPU get). A test run without composition must take no screenshot.
 */
export const DRAWING_MODES = [
  ['composited', {}],
  ['without composition', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
];

/**
 * Opens the last used play-root from the picker (which registers it with the media scope) and
 * waits until the canvas is set up and, with `withNode`, draws a node.
 */
export async function openLastUsedPlayRoot(driver, { withNode = false } = {}) {
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  const ready = await pollUntil(
    () =>
      driver.executeScript(
        `return !!document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading')
           && (!arguments[0] || !!document.querySelector('.react-flow__node'))`,
        withNode,
      ),
    30_000,
    100,
  );
  if (!ready) throw new Error('the canvas did not get ready');
}
