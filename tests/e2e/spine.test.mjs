// The application shell end to end: window, page, bridge, host services, closing, start-up
// failures and the automation switch, on the real executable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  callBridge,
  entriesBelow,
  freePort,
  isAlive,
  launchDirect,
  listProcesses,
  makeHome,
  makePlayRoot,
  pollUntil,
  portAcceptsConnections,
  portListening,
  postBridge,
  processesInGroup,
  sharedScreen,
  stopGroup,
  waitForElement,
  WINDOW_TITLE,
  withApp,
  withDeadline,
} from './harness.mjs';

const PRODUCT_NAME = 'Narvi Author Bloom';
const TEST_DEADLINE = { timeout: 120_000 };

const screen = sharedScreen();

async function mainWindow() {
  return screen.findWindow(WINDOW_TITLE);
}

async function assertNoDialogOpen(mainId) {
  assert.deepEqual(await screen.openNativeDialogs([mainId]), [], 'a native window is still open');
}

describe('main window', () => {
  test('opens at 800×600 with the page served from its own origin, titled by the page', TEST_DEADLINE, (t) =>
    withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      await waitForElement(driver, '#root > *');
      assert.match(await driver.getCurrentUrl(), /^narvi:\/\/localhost\//);

      const id = await mainWindow();
      assert.equal(await screen.windowName(id), WINDOW_TITLE);
      const { width, height } = await screen.geometry(id);
      assert.deepEqual({ width, height }, { width: 800, height: 600 });
      await assertNoDialogOpen(id);
    }),
  );
});

describe('command bridge', () => {
  test('commands answer exact values, settings stay in the given configuration folder', TEST_DEADLINE, (t) => {
    const home = makeHome();
    const playRoot = makePlayRoot({
      'videos/a.mp4': 'v',
      'images/b.png': 'i',
      // Both numbers are beyond what a JavaScript number holds exactly.
      'playlist.nvl': `{
        play_start: 'a',
        playlist: [
          { type: 'image', id: 'a', file: 'images/b.png', timeout: 9007199254740993,
            serial_triggers: [{ receive: -9223372036854775808, jump_to: 'a' }] },
        ],
      }`,
    });
    return withApp(t, { screen, home }, async ({ driver }) => {
      assert.deepEqual(await callBridge(driver, 'command', 'get_recent_play_roots'), { ok: true, json: '[]' });
      assert.deepEqual(await callBridge(driver, 'command', 'get_last_play_root'), { ok: true, json: 'null' });

      assert.deepEqual(await callBridge(driver, 'command', 'validate_play_root', { path: playRoot }), {
        ok: true,
        json: '{"valid":true,"error":null,"video_count":1,"image_count":1}',
      });
      assert.deepEqual(await callBridge(driver, 'command', 'load_playlist_file', { playRoot }), {
        ok: true,
        json:
          '{"play_start":"a","media_path":".","playlist":[{"type":"image","id":"a","file":"images/b.png",' +
          '"timeout":9007199254740993,"serial_triggers":[{"receive":-9223372036854775808,"jump_to":"a"}],' +
          '"time_triggers":[]}]}',
      });

      assert.deepEqual(await callBridge(driver, 'command', 'set_last_play_root', { path: playRoot }), {
        ok: true,
        json: 'null',
      });
      assert.deepEqual(await callBridge(driver, 'command', 'get_recent_play_roots'), {
        ok: true,
        json: JSON.stringify([playRoot]),
      });
      const written = entriesBelow(home.config).filter((entry) => !entry.endsWith('/'));
      assert.equal(written.length, 1, `files in the configuration folder: ${written}`);
      assert.equal(path.basename(written[0]), 'settings.json');
      assert.equal(JSON.parse(fs.readFileSync(path.join(home.config, written[0]), 'utf8')).last_play_root, playRoot);

      assert.deepEqual(await callBridge(driver, 'command', 'nope'), { ok: false, json: '"Command nope not found"' });
      assert.deepEqual(await callBridge(driver, 'host', 'app_version'), { ok: true, json: '"0.1.0"' });
    });
  });
});

describe('page confinement', () => {
  test('the page cannot leave its origin, open windows or reach the bridge from a frame', TEST_DEADLINE, (t) => {
    const root = makePlayRoot({
      'videos/intro.mp4': 'v',
      'images/page.html': '<!doctype html><p id="foreign">foreign</p>',
    });
    return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      await waitForElement(driver, '#root > *');
      const register = await callBridge(driver, 'command', 'register_play_root_asset_scope', { path: root });
      assert.equal(register.json, 'null');
      const foreign = `asset://localhost/${encodeURIComponent(`${root}/images/page.html`)}`;

      const outcome = await driver.executeAsyncScript(
        `const [foreign, done] = arguments;
         (async () => {
           const opened = window.open('narvi://localhost/index.html');
           const frame = document.createElement('iframe');
           frame.src = foreign;
           document.body.append(frame);
           const srcdoc = document.createElement('iframe');
           srcdoc.srcdoc = '<p>inner</p>';
           document.body.append(srcdoc);
           await new Promise((resolve) => setTimeout(resolve, 1500));
           // A frame of the page's own making has no relay: its calls are never answered.
           let innerAnswered = false;
           const innerDocument = srcdoc.contentDocument;
           innerDocument.addEventListener('narvi-bridge-reply', () => { innerAnswered = true; });
           innerDocument.dispatchEvent(new CustomEvent('narvi-bridge-call', {
             detail: '{"id":1,"kind":"host","name":"app_version","args":{}}' }));
           await new Promise((resolve) => setTimeout(resolve, 500));
           let frameLocation;
           try { frameLocation = frame.contentWindow.location.href; } catch { frameLocation = 'cross-origin'; }
           done({
             opened: opened === null,
             frameLocation,
             handlerVisible: typeof window.webkit?.messageHandlers?.narvi,
             innerAnswered,
           });
         })();`,
        foreign,
      );
      assert.deepEqual(outcome, {
        opened: true,
        frameLocation: 'about:blank',
        handlerVisible: 'undefined',
        innerAnswered: false,
      });

      await driver.executeScript('location.href = arguments[0];', foreign);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.match(await driver.getCurrentUrl(), /^narvi:\/\/localhost\//);
      // The bridge still answers the app's own page afterwards.
      const version = await callBridge(driver, 'host', 'app_version');
      assert.deepEqual(version, { ok: true, json: '"0.1.0"' });
    });
  });
});

describe('message dialogs', () => {
  test('are native windows answered with the keyboard', TEST_DEADLINE, (t) =>
    withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      const mainId = await mainWindow();

      // Shows a dialog, finds it by its exact title, presses the keys and returns the answer.
      async function answer(args, title, ...keys) {
        const reply = callBridge(driver, 'host', 'message', args);
        const id = await screen.findWindow(title);
        await screen.focusAndKey(id, ...keys);
        const result = await reply;
        await screen.waitGone(title);
        await assertNoDialogOpen(mainId);
        return result;
      }

      await t.test('a titled dialog closed with OK answers "Ok"', async () => {
        assert.deepEqual(
          await answer(
            { text: 'Body', title: 'Saved — “all” of it…', kind: 'warning' },
            'Saved — “all” of it…',
            'Return',
          ),
          {
            ok: true,
            json: '"Ok"',
          },
        );
      });

      await t.test('an untitled dialog carries the product name', async () => {
        assert.deepEqual(await answer({ text: 'No title here' }, PRODUCT_NAME, 'Return'), { ok: true, json: '"Ok"' });
      });

      await t.test('OK and Cancel: OK answers "Ok", Escape answers "Cancel"', async () => {
        const args = { text: 'Continue?', title: 'Confirm step', buttons: 'OkCancel' };
        assert.deepEqual(await answer(args, 'Confirm step', 'Return'), { ok: true, json: '"Ok"' });
        assert.deepEqual(await answer(args, 'Confirm step', 'Escape'), { ok: true, json: '"Cancel"' });
      });

      await t.test('custom labels answer the pressed label, and Escape the cancel label', async () => {
        const args = {
          text: 'Unsaved changes',
          title: 'Leave editor',
          kind: 'error',
          buttons: { yes: 'Keep “it”', no: 'Discard…', cancel: 'Go back' },
        };
        // The default (yes) button has the focus; one step back is the no button.
        assert.deepEqual(await answer(args, 'Leave editor', 'Return'), { ok: true, json: '"Keep “it”"' });
        assert.deepEqual(await answer(args, 'Leave editor', 'shift+Tab', 'space'), { ok: true, json: '"Discard…"' });
        assert.deepEqual(await answer(args, 'Leave editor', 'Escape'), { ok: true, json: '"Go back"' });
      });

      await t.test("closing a dialog's window answers like Escape", async () => {
        const reply = callBridge(driver, 'host', 'message', {
          text: 'Close me',
          title: 'Closable',
          buttons: 'OkCancel',
        });
        await screen.requestClose(await screen.findWindow('Closable'));
        assert.deepEqual(await reply, { ok: true, json: '"Cancel"' });
        await screen.waitGone('Closable');
        await assertNoDialogOpen(mainId);
      });
    }),
  );
});

describe('closing', () => {
  test(
    'a close request reaches the page while it listens; the window stays until the page destroys it',
    TEST_DEADLINE,
    (t) =>
      withApp(t, { screen, home: makeHome() }, async ({ driver, server }) => {
        await waitForElement(driver, '#root > *');
        const appProcess = processesInGroup(server.pid).find((p) => p.ppid === server.pid && p.name === 'narvi-author');
        assert.ok(appProcess, 'the app runs under the driver');
        await driver.executeScript(
          `window.__closeRequests = 0;
         document.addEventListener('narvi-close-requested', () => { window.__closeRequests += 1; });`,
        );
        const closeRequests = () => driver.executeScript('return window.__closeRequests');
        assert.deepEqual(await callBridge(driver, 'host', 'window_listen_close', { listening: true }), {
          ok: true,
          json: 'null',
        });
        const id = await mainWindow();

        await screen.requestClose(id);
        assert.equal(await pollUntil(async () => (await closeRequests()) === 1, 10_000), true, 'no close event');
        assert.deepEqual(await screen.windowsTitled(WINDOW_TITLE), [id]);

        // The page's own close goes the same way as the window manager's.
        await callBridge(driver, 'host', 'window_close');
        assert.equal(await pollUntil(async () => (await closeRequests()) === 2, 10_000), true, 'no close event');
        assert.deepEqual(await screen.windowsTitled(WINDOW_TITLE), [id]);
        assert.ok(isAlive(appProcess.pid));

        // The page goes with the window, so the reply cannot be awaited.
        await postBridge(driver, 'host', 'window_destroy');
        assert.equal(await pollUntil(() => !isAlive(appProcess.pid), 15_000), true, 'the app did not end');
      }),
  );

  test(
    'a window-manager close with no listener ends the app with status 0 and leaves no process',
    TEST_DEADLINE,
    async () => {
      const app = launchDirect({ display: screen.display, home: makeHome() });
      try {
        // The page sets this title once it runs, so the web process is up by then.
        const id = await mainWindow();
        const children = listProcesses().filter((p) => p.ppid === app.pid);
        assert.ok(children.length > 0, 'the app started no helper process');

        await screen.requestClose(id);
        assert.deepEqual(await withDeadline(app.exited, 15_000, 'app exit'), { code: 0, signal: null });
        const left = await pollUntil(() => {
          const remaining = processesInGroup(app.pid).concat(children.filter((c) => isAlive(c.pid)));
          return remaining.length === 0 ? [] : null;
        }, 10_000);
        assert.deepEqual(left ?? processesInGroup(app.pid), [], 'processes left behind');
      } finally {
        await stopGroup(app.pid);
      }
    },
  );
});

describe('start-up', () => {
  test('without a display it reports the error and exits non-zero, writing nothing', TEST_DEADLINE, async () => {
    const home = makeHome();
    const before = entriesBelow(home.home);
    const app = launchDirect({ display: undefined, home });
    try {
      const status = await withDeadline(app.closed, 30_000, 'app exit');
      assert.equal(status.signal, null);
      assert.notEqual(status.code, 0);
      assert.match(app.stderr.text, /display/i);
      assert.deepEqual(entriesBelow(home.home), before);
      assert.ok(
        before.every((entry) => entry.endsWith('/')),
        'the home starts with empty folders only',
      );
    } finally {
      await stopGroup(app.pid);
    }
  });

  test('opens the inspector port only when automation is switched on', TEST_DEADLINE, async () => {
    // Launched directly, so no driver listens on the port; only the app could open it.
    async function portOpenedByApp(env) {
      const port = await freePort();
      const app = launchDirect({
        display: screen.display,
        home: makeHome(),
        env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}`, ...env },
      });
      try {
        await mainWindow();
        return { listening: portListening(port), accepts: await portAcceptsConnections(port) };
      } finally {
        await stopGroup(app.pid);
        await screen.waitGone(WINDOW_TITLE);
      }
    }

    assert.deepEqual(await portOpenedByApp({}), { listening: false, accepts: false });
    assert.deepEqual(await portOpenedByApp({ NARVI_AUTOMATION: '0' }), { listening: false, accepts: false });
    // The same check sees the port when the app is allowed to open it.
    assert.deepEqual(await portOpenedByApp({ NARVI_AUTOMATION: '1' }), { listening: true, accepts: true });
  });
});
