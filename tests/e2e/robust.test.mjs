// The window stays alive and answering whatever the page or the disk does: a command that runs
// long, a message the relay cannot forward, a web process that dies under the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  callBridge,
  listProcesses,
  makeHome,
  makeTempDir,
  pollUntil,
  processesInGroup,
  sharedScreen,
  waitForElement,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

const CRASH_TITLE = 'The editor stopped';
const TEST_DEADLINE = { timeout: 180_000 };

const screen = sharedScreen();

/** A play-root whose videos/ holds `count` empty files: a scan of it takes a while. */
function largePlayRoot(count) {
  const root = makeTempDir('narvi-e2e-large-');
  fs.mkdirSync(path.join(root, 'videos'));
  fs.mkdirSync(path.join(root, 'images'));
  for (let i = 0; i < count; i++) fs.closeSync(fs.openSync(path.join(root, 'videos', `clip ${i}.mp4`), 'w'));
  fs.writeFileSync(path.join(root, 'images', 'a.png'), 'i');
  return root;
}

/**
 * Dispatches raw call messages the way the page's bridge does and collects every reply that
 * arrives within `waitMs`, in arrival order, as "id:reply" texts.
 */
async function sendRaw(driver, details, waitMs = 1500) {
  return driver.executeAsyncScript(
    `const [details, waitMs, done] = arguments;
     const replies = [];
     const onReply = (event) => replies.push(String(event.detail));
     document.addEventListener('narvi-bridge-reply', onReply);
     for (const detail of details) document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail }));
     setTimeout(() => { document.removeEventListener('narvi-bridge-reply', onReply); done(replies); }, waitMs);`,
    details,
    waitMs,
  );
}

describe('responsiveness', () => {
  test(
    'a long scan neither stops the window answering nor reorders the replies of later commands',
    TEST_DEADLINE,
    (t) => {
      const root = largePlayRoot(100_000);
      return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
        await waitForElement(driver, '#root > *');
        const order = await driver.executeAsyncScript(
          `const [root, done] = arguments;
         const arrived = [];
         let next = 2000000000;
         // A long reply comes as its pieces, then "<id>:S<count>".
         let pieces = [];
         let lastPieces = [];
         document.addEventListener('narvi-bridge-piece', (event) => pieces.push(event.detail));
         document.addEventListener('narvi-bridge-reply', () => { lastPieces = pieces; pieces = []; }, true);
         const call = (kind, name, args) => new Promise((resolve) => {
           const id = next++;
           const onReply = (event) => {
             const detail = String(event.detail);
             if (!detail.startsWith(id + ':')) return;
             document.removeEventListener('narvi-bridge-reply', onReply);
             arrived.push(name + (args.path === '/second' ? ' /second' : ''));
             const text = detail.slice(String(id).length + 1);
             resolve(text === 'S' + lastPieces.length && lastPieces.length > 0 ? lastPieces.join('') : text);
           };
           document.addEventListener('narvi-bridge-reply', onReply);
           document.dispatchEvent(new CustomEvent('narvi-bridge-call', {
             detail: '{"id":' + id + ',"kind":"' + kind + '","name":"' + name + '","args":' + JSON.stringify(args) + '}' }));
         });
         const scan = call('command', 'scan_play_root', { path: root });
         const queued = [
           call('command', 'set_last_play_root', { path: '/first' }),
           call('command', 'get_last_play_root', {}),
           call('command', 'validate_play_root', { path: 5 }),
           call('command', 'set_last_play_root', { path: '/second' }),
         ];
         // Answered by the window's own thread, which the scan must not hold.
         const version = call('host', 'app_version', {});
         Promise.all([scan, version, ...queued]).then((replies) =>
           done({ arrived, last: replies[3], scanned: JSON.parse(replies[0].slice(1)).videos.length }));`,
          root,
        );
        assert.equal(order.scanned, 100_000);
        assert.equal(order.last, 'R"/first"');
        assert.deepEqual(order.arrived, [
          'app_version',
          'scan_play_root',
          'set_last_play_root',
          'get_last_play_root',
          'validate_play_root',
          'set_last_play_root /second',
        ]);
      });
    },
  );
});

describe('shutting down', () => {
  test('a save in progress when the window goes is finished before the app ends', TEST_DEADLINE, (t) => {
    const root = largePlayRoot(1);
    const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
    const items = Array.from({ length: 20_000 }, (_, i) => ({
      type: 'image',
      id: `item ${i}`,
      file: 'images/a.png',
      timeout: i,
      serial_triggers: [],
      time_triggers: [],
    }));
    const playlist = { play_start: 'item 0', media_path: '.', playlist: items };
    return withApp(t, { screen, home: makeHome(), exitStatusFile: statusFile }, async ({ driver }) => {
      await waitForElement(driver, '#root > *');
      // Sent together, after this script's answer: the save is queued, the window goes at once.
      await driver.executeScript(
        `const [save] = arguments;
         const send = (detail) => document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail }));
         setTimeout(() => {
           send(save);
           send('{"id":4000000002,"kind":"host","name":"window_destroy","args":{}}');
         }, 50);`,
        `{"id":4000000001,"kind":"command","name":"save_playlist_file","args":${JSON.stringify({
          playRoot: root,
          playlist,
          authoredWith: 'bloom',
        })}}`,
      );
      assert.equal(
        await pollUntil(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8') !== '', 30_000),
        true,
        'the app did not end',
      );
      assert.equal(fs.readFileSync(statusFile, 'utf8').trim(), '0');
      const saved = JSON.parse(fs.readFileSync(path.join(root, 'playlist.nvl'), 'utf8'));
      assert.equal(saved.playlist.length, 20_000);
      assert.equal(saved.playlist.at(-1).id, 'item 19999');
    });
  });
});

describe('relay', () => {
  test('a malformed message is answered when it carries an id and dropped otherwise', TEST_DEADLINE, (t) =>
    withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      await waitForElement(driver, '#root > *');
      const sent = await sendRaw(driver, [
        'not a message at all',
        '{ "id": 3000000001, "kind": "command"',
        '{"id":3000000006,"kind":"command"',
        '{"kind":"host","name":"app_version","args":{},"id":3000000002}',
        '{ "id": 3000000003, "kind": "shell", "name": "x", "args": {} }',
        '{"id":3000000004,"kind":"command","name":"get_last_play_root","args":{}}',
      ]);
      // The page's own calls may answer meanwhile; only these ids count.
      const replies = sent.filter((reply) => reply.startsWith('300000000')).sort();
      assert.match(replies.pop(), /^3000000006:E"malformed bridge message: /);
      assert.deepEqual(replies, [
        '3000000001:E"malformed bridge message: not JSON"',
        '3000000002:R"0.1.0"',
        '3000000003:E"malformed bridge message: unknown kind"',
        '3000000004:Rnull',
      ]);
      // A message that is no text at all is answered by its id when it has one.
      const objectReply = await driver.executeAsyncScript(
        `const done = arguments[0];
         document.addEventListener('narvi-bridge-reply', (event) => done(String(event.detail)), { once: true });
         document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail: { id: 3000000005 } }));`,
      );
      assert.equal(objectReply, '3000000005:E"malformed bridge message: not a text"');
      assert.deepEqual(await callBridge(driver, 'host', 'app_version'), { ok: true, json: '"0.1.0"' });
    }),
  );

  test('a long message goes in parts and arrives whole, before the call sent after it', TEST_DEADLINE, (t) =>
    withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      await waitForElement(driver, '#root > *');
      // Longer than a part (256 Ki characters), with a surrogate pair where the first part would
      // end and more of them after: a pair cut in two would come back as two U+FFFD.
      const head = '{"id":3000000011,"kind":"command","name":"set_last_play_root","args":{"path":"';
      const path = `/${'a'.repeat(256 * 1024 - 2 - head.length)}😀${'é😀b'.repeat(10000)}`;
      const set = `${head}${JSON.stringify(path).slice(1, -1)}"}}`;
      assert.equal(set.charCodeAt(256 * 1024 - 1), '😀'.charCodeAt(0));
      const sent = await sendRaw(
        driver,
        [set, '{"id":3000000012,"kind":"command","name":"get_last_play_root","args":{}}'],
        8000,
      );
      const replies = sent.filter((reply) => reply.startsWith('300000001'));
      assert.deepEqual(
        replies.map((reply) => reply.slice(0, 12)),
        ['3000000011:R', '3000000012:R'],
      );
      assert.ok(replies[1] === `3000000012:R${JSON.stringify(path)}`, 'the path came back changed');
    }),
  );
});

describe('page crash', () => {
  test('a killed web process is reported, the picker comes back and the window closes again', TEST_DEADLINE, (t) => {
    const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
    return withApp(t, { screen, home: makeHome(), exitStatusFile: statusFile }, async ({ driver, server }) => {
      await waitForElement(driver, '.play-root-picker');
      const main = await screen.findWindow(WINDOW_TITLE);
      // As the editor does: the page listens, so a close request waits for the page.
      assert.deepEqual(await callBridge(driver, 'host', 'window_listen_close', { listening: true }), {
        ok: true,
        json: 'null',
      });
      await callBridge(driver, 'host', 'window_set_title', { title: 'before the crash' });
      await screen.requestClose(main);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await screen.windowName(main), 'before the crash', 'the close was not held for the page');

      // The app (not the wrapper that records its exit status) is the web process's parent.
      const apps = processesInGroup(server.pid)
        .filter((p) => p.name === 'narvi-author')
        .map((p) => p.pid);
      const webProcesses = listProcesses().filter((p) => apps.includes(p.ppid) && p.name.startsWith('WebKitWebProces'));
      assert.equal(webProcesses.length, 1, 'one web process');
      process.kill(webProcesses[0].pid, 'SIGKILL');

      const notice = await screen.findWindow(CRASH_TITLE);
      // The fresh page names the window again: the picker is back, behind the notice.
      assert.equal(await pollUntil(async () => (await screen.windowName(main)) === WINDOW_TITLE, 20_000), true);
      await screen.focusAndKey(notice, 'Return');
      await screen.waitGone(CRASH_TITLE);

      await screen.requestClose(main);
      assert.equal(
        await pollUntil(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8') !== '', 15_000),
        true,
        'the app did not end',
      );
      assert.equal(fs.readFileSync(statusFile, 'utf8').trim(), '0');
    });
  });
});
