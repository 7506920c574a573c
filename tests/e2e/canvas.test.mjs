// The canvas in the real window: the demo show as nodes and gradient arrows, items made by
// dropping library media, selection, keys that must not delete, focusing an issue's item, node
// drags, and the unsaved-changes guard that the first real edit arms, answered in the native
// dialog through the window manager's close.
//
// WebKitGTK's WebDriver cannot perform an HTML5 drag (the page never sees dragenter, dragover or
// drop), so a library drag is played as real DragEvents dispatched in the page: dragstart on the
// entry (the page fills the DataTransfer), then dragenter, dragover and drop on the element under
// the drop point, then dragend.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  appBinary,
  By,
  decodePng,
  homeRemembering,
  makeTempDir,
  pollUntil,
  repoRoot,
  saveScreenshot,
  sharedScreen,
  textOf,
  waitFor,
  waitForElement,
  WINDOW_TITLE,
  withApp,
  withDeadline,
} from './harness.mjs';

const QUESTION_TITLE = 'Unsaved changes';
const TEST_DEADLINE = { timeout: 240_000 };
const DEMO = path.join(repoRoot, 'demo/play-root');
const narviInvoke = path.join(path.dirname(appBinary), 'narvi-invoke');

const screen = sharedScreen();

/** A copy of the demo play-root (never the repository's own), its playlist changed by `edit`. */
function demoCopy(edit) {
  const copy = path.join(makeTempDir('narvi-e2e-canvas-'), 'play-root');
  fs.cpSync(DEMO, copy, { recursive: true });
  if (edit) {
    const file = path.join(copy, 'playlist.nvl');
    const playlist = JSON.parse(fs.readFileSync(file, 'utf8'));
    edit(playlist);
    fs.writeFileSync(file, JSON.stringify(playlist, null, 2));
  }
  return copy;
}

const run = (driver, script, ...args) => driver.executeScript(script, ...args);

/** Opens the last used play-root and waits until the canvas is set up. */
async function openLastUsed(driver, { large = false } = {}) {
  // The whole screen, so that the canvas column shows every arrow of a small show at a readable size.
  if (large) await driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  await waitForElement(driver, '.canvas-panel');
  const ready = await pollUntil(
    () =>
      run(
        driver,
        "return !document.querySelector('.canvas-panel__loading') && !!document.querySelector('.react-flow__node')",
      ),
    20_000,
    100,
  );
  assert.ok(ready, 'the canvas did not get ready');
}

const DEMO_NODES = ['attract', 'intro', 'loop', 'menu', 'thanks'];

/** Ids of the nodes drawn, in drawing order. */
const nodeIds = (driver) =>
  run(driver, "return [...document.querySelectorAll('.react-flow__node')].map((n) => n.dataset.id)");

const selectedIds = (driver) =>
  run(
    driver,
    "return [...document.querySelectorAll('.canvas-node--selected')].map((n) => n.closest('.react-flow__node').dataset.id)",
  );

/** The node's box (its `.canvas-node`) in page coordinates, or null when it is not drawn. */
const nodeBox = (driver, id) =>
  run(
    driver,
    `const node = [...document.querySelectorAll('.react-flow__node')].find((n) => n.dataset.id === arguments[0]);
     if (!node) return null;
     const r = node.querySelector('.canvas-node').getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height, className: node.querySelector('.canvas-node').className };`,
    id,
  );

const canvasBox = (driver) =>
  run(
    driver,
    "const r = document.querySelector('.canvas-panel__flow').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };",
  );

async function nodeElement(driver, id) {
  for (const node of await driver.findElements(By.css('.react-flow__node')))
    if ((await node.getAttribute('data-id')) === id) return node.findElement(By.css('.canvas-node'));
  throw new Error(`no node ${id}`);
}

/** Clicks the node and waits until it shows as selected. */
async function clickNode(driver, id) {
  await (await nodeElement(driver, id)).click();
  await waitFor(
    async () => (await nodeBox(driver, id))?.className.includes('canvas-node--selected'),
    10_000,
    `clicking ${id} did not select it`,
  );
}

/** Lets the page draw what the test just changed. */
const settle = (driver) =>
  driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');

/**
 * Drags the library entry named `name` onto the canvas at the page point (x, y), as real drag
 * events dispatched in the page (see the top of this file).
 */
function dropLibraryEntry(driver, name, x, y) {
  return run(
    driver,
    `const [name, x, y] = arguments;
     const entry = [...document.querySelectorAll('.library-panel__item')]
       .find((e) => e.querySelector('.library-panel__item-name').textContent === name);
     const dataTransfer = new DataTransfer();
     const fire = (target, type, point = {}) =>
       target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...point }));
     fire(entry, 'dragstart');
     const under = document.elementFromPoint(x, y);
     const point = { clientX: x, clientY: y };
     fire(under, 'dragenter', point);
     const accepted = !fire(under, 'dragover', point);
     fire(under, 'drop', point);
     fire(entry, 'dragend');
     return { accepted };`,
    name,
    x,
    y,
  );
}

/** Drops the library's "backdrop.jpg" into the canvas's empty top-left corner and waits for its node. */
async function dropBackdrop(driver) {
  const canvas = await canvasBox(driver);
  const point = { x: Math.round(canvas.x + 30), y: Math.round(canvas.y + 30) };
  const { accepted } = await dropLibraryEntry(driver, 'backdrop.jpg', point.x, point.y);
  const created = await waitFor(() => nodeBox(driver, 'backdrop.jpg'), 10_000, 'no node for the dropped file');
  return { point, accepted, created };
}

/**
 * Counts the key releases that reach the window, after every handler of the page has seen the
 * key: a key the page acts on has been acted on once its release is counted.
 */
const countKeyReleases = (driver) =>
  run(driver, "window.__e2eKeyUps = 0; window.addEventListener('keyup', () => { window.__e2eKeyUps += 1; });");

/** Presses the keys through WebDriver and waits until the page has handled them and drawn the result. */
async function pressKeys(driver, ...keys) {
  const before = await run(driver, 'return window.__e2eKeyUps');
  await driver
    .actions()
    .sendKeys(...keys)
    .perform();
  await waitFor(
    async () => (await run(driver, 'return window.__e2eKeyUps')) >= before + keys.length,
    10_000,
    'the keys did not reach the page',
  );
  await settle(driver);
}

/**
 * Records the page's bridge calls (id and name) and the replies it gets, as they pass through the
 * document, into `window.__e2eBridge`.
 */
const recordBridge = (driver) =>
  run(
    driver,
    `window.__e2eBridge = { calls: [], replies: {} };
     document.addEventListener('narvi-bridge-call', (event) => {
       const [, id, name] = /^\\{"id":(\\d+),"kind":"\\w+","name":"([^"]*)"/.exec(event.detail) ?? [];
       window.__e2eBridge.calls.push({ id, name });
     });
     document.addEventListener('narvi-bridge-reply', (event) => {
       const colon = event.detail.indexOf(':');
       window.__e2eBridge.replies[event.detail.slice(0, colon)] = event.detail.slice(colon + 1);
     });`,
  );

/**
 * Checks that every edge is painted with its gradient: samples along the edge's second stroke,
 * away from nodes and labels, must show the stroke (a failed paint reference draws nothing).
 */
async function assertEdgesPainted(driver, edgeIds) {
  const samples = await run(
    driver,
    `const covered = [...document.querySelectorAll('.react-flow__node, .canvas-edge-label, .react-flow__controls')].map((e) => e.getBoundingClientRect());
     const view = document.querySelector('.canvas-panel__flow').getBoundingClientRect();
     const inside = (x, y) => x < view.left + 2 || x > view.right - 2 || y < view.top + 2 || y > view.bottom - 2 ||
       covered.some((r) => x >= r.left - 4 && x <= r.right + 4 && y >= r.top - 4 && y <= r.bottom + 4);
     // Canvas units to page pixels, through the canvas's pan and zoom.
     const pane = document.querySelector('.react-flow').getBoundingClientRect();
     const [tx, ty, zoom] = /translate\\(([-\\d.e]+)px, ?([-\\d.e]+)px\\) scale\\(([\\d.e]+)\\)/
       .exec(document.querySelector('.react-flow__viewport').style.transform).slice(1).map(Number);
     const result = {};
     for (const gradient of document.querySelectorAll('linearGradient')) {
       const id = gradient.id.slice('edge-gradient-'.length);
       const paths = [...document.querySelectorAll('path.canvas-edge__path')].filter((p) => p.closest('g')?.querySelector('linearGradient') === gradient);
       const second = paths[1];
       // The gradient's colours as drawn, and where along it each sample lies.
       const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
       const [from, to] = [...gradient.querySelectorAll('stop')].map((stop) => rgb(getComputedStyle(stop).stopColor));
       const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((name) => Number(gradient.getAttribute(name)));
       const length = second.getTotalLength();
       const points = [];
       for (let i = 1; i < 40; i++) {
         const p = second.getPointAtLength((length * i) / 40);
         const x = pane.left + tx + p.x * zoom;
         const y = pane.top + ty + p.y * zoom;
         const along = ((p.x - x1) * (x2 - x1) + (p.y - y1) * (y2 - y1)) / ((x2 - x1) ** 2 + (y2 - y1) ** 2 || 1);
         const u = Math.min(1, Math.max(0, along));
         if (!inside(x, y)) points.push([x, y, from.map((c, k) => c + u * (to[k] - c))]);
       }
       result[id] = { points, firstMarker: paths[0].getAttribute('marker-end'), secondMarker: second.getAttribute('marker-end') };
     }
     return result;`,
  );
  assert.deepEqual(Object.keys(samples).sort(), [...edgeIds].sort(), 'one gradient per edge');
  for (const [id, { firstMarker, secondMarker }] of Object.entries(samples)) {
    assert.match(firstMarker ?? '', /^url\(/, `the first stroke of ${id} bears the arrow head`);
    assert.equal(secondMarker, null, `the second stroke of ${id} bears no head`);
  }
  // Some pixel near some sample shows the gradient's colour at that point, blended with the
  // canvas by the anti-aliasing. A paint reference that fails draws nothing, or the canvas's grey
  // default stroke when it does not even parse. A frame drawn on the CPU may land a little after
  // the page settled: the picture is taken again for a while before a stroke counts as missing.
  const background = [250, 250, 250];
  const unpainted = (png) =>
    Object.entries(samples).filter(
      ([, { points }]) =>
        !points.some(([x, y, expected]) => {
          const span = expected.map((c, k) => c - background[k]);
          const spanLength = Math.hypot(...span);
          if (spanLength < 40) return false; // too close to the canvas to tell
          for (let dx = -2; dx <= 2; dx++)
            for (let dy = -2; dy <= 2; dy++) {
              const pixel = png.pixel(
                Math.min(png.width - 1, Math.max(0, x + dx)),
                Math.min(png.height - 1, Math.max(0, y + dy)),
              );
              const offset = pixel.map((c, k) => c - background[k]);
              const alpha = offset.reduce((sum, c, k) => sum + c * span[k], 0) / spanLength ** 2;
              const residual = Math.hypot(...offset.map((c, k) => c - alpha * span[k]));
              if (alpha >= 0.5 && residual <= 15) return true;
            }
          return false;
        }),
    );
  let png;
  let missing;
  await pollUntil(
    async () => {
      png = decodePng(Buffer.from(await withDeadline(driver.takeScreenshot(), 20_000, 'screenshot'), 'base64'));
      missing = unpainted(png);
      return missing.length === 0;
    },
    10_000,
    250,
  );
  for (const [id, { points }] of missing) {
    assert.fail(
      `${id}: no sample shows its gradient: ${JSON.stringify(points.map(([x, y, e]) => [Math.round(x), Math.round(y), e.map(Math.round), png.pixel(x, y)]))}`,
    );
  }
}

async function answerQuestion(...keys) {
  const id = await screen.findWindow(QUESTION_TITLE);
  await screen.focusAndKey(id, ...keys);
  await screen.waitGone(QUESTION_TITLE);
}

async function assertOnlyMainWindow() {
  const mainId = await screen.findWindow(WINDOW_TITLE);
  assert.deepEqual(await screen.openNativeDialogs([mainId]), [], 'a native window is still open');
}

const DEMO_EDGES = [
  'next-intro',
  'next-menu',
  'serial-menu-0',
  'serial-menu-1',
  'next-attract',
  'serial-attract-0',
  'next-loop',
  'next-thanks',
];

describe('canvas', () => {
  test(
    'the demo show: a node per item, the start badge, an arrow per link, each painted with its gradient',
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver, { large: true });
        assert.deepEqual((await nodeIds(driver)).sort(), DEMO_NODES);
        assert.deepEqual(
          await run(
            driver,
            "return [...document.querySelectorAll('.canvas-node--play-start')].map((n) => n.closest('.react-flow__node').dataset.id)",
          ),
          ['intro'],
        );
        assert.deepEqual(
          await run(
            driver,
            "return [...document.querySelectorAll('.canvas-node__badge--start')].map((b) => [b.closest('.react-flow__node').dataset.id, b.textContent])",
          ),
          [['intro', '▶ start']],
        );
        assert.equal(
          await run(driver, "return document.querySelectorAll('path.canvas-edge__path').length"),
          2 * DEMO_EDGES.length,
        );
        assert.deepEqual(
          (
            await run(driver, "return [...document.querySelectorAll('.canvas-edge-label')].map((l) => l.textContent)")
          ).sort(),
          ['10s', '5s', '65', '65', '66'],
        );
        assert.equal(await textOf(driver, '.canvas-panel__status-ok'), 'No validation issues');
        await settle(driver);
        await assertEdgesPainted(driver, DEMO_EDGES);
        await saveScreenshot(driver, 'canvas-demo');
      });
    },
  );

  test(
    'edges between items whose ids hold spaces, quotes, parentheses, "#" and non-ASCII are painted',
    TEST_DEADLINE,
    (t) => {
      const ids = ['clip.mp4(2)', 'say "hi" #1', 'Übergang 🎬', "it's a\\b"];
      const playRoot = demoCopy((playlist) => {
        playlist.play_start = ids[0];
        playlist.playlist = ids.map((id, i) => ({
          type: 'video',
          id,
          file: 'videos/intro.mp4',
          next: ids[(i + 1) % ids.length],
          serial_triggers: [{ receive: i, jump_to: ids[(i + 2) % ids.length] }],
          time_triggers: [],
        }));
      });
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver, { large: true });
        assert.deepEqual((await nodeIds(driver)).sort(), [...ids].sort());
        await settle(driver);
        await assertEdgesPainted(
          driver,
          ids.flatMap((id) => [`next-${id}`, `serial-${id}-0`]),
        );
        await saveScreenshot(driver, 'canvas-hostile-ids');
      });
    },
  );

  test(
    'a library file dropped on the empty canvas becomes an item whose node starts at the drop point, ticks the file and marks the show unsaved; any other drop makes nothing',
    TEST_DEADLINE,
    (t) => {
      return withApp(t, { screen, home: homeRemembering(demoCopy()) }, async ({ driver }) => {
        await openLastUsed(driver, { large: true });
        assert.deepEqual((await nodeIds(driver)).sort(), DEMO_NODES);
        assert.equal(await textOf(driver, '.summary-strip__dirty'), null);

        const { point, accepted, created } = await dropBackdrop(driver);
        // (The drop effect the page sets cannot be read back from a DataTransfer made by a script.)
        assert.equal(accepted, true, 'the canvas accepts the drag');
        assert.ok(
          Math.abs(created.x - point.x) <= 1 && Math.abs(created.y - point.y) <= 1,
          `node at ${created.x},${created.y}`,
        );
        assert.equal(
          await run(
            driver,
            `const entry = [...document.querySelectorAll('.library-panel__item')]
             .find((e) => e.querySelector('.library-panel__item-name').textContent === 'backdrop.jpg');
           return entry.classList.contains('library-panel__item--placed') && entry.querySelector('.library-panel__item-check')?.textContent;`,
          ),
          '✓',
        );
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');

        // A drop that carries no library file, right after a library drag.
        await run(
          driver,
          `const [x, y] = arguments;
         const dataTransfer = new DataTransfer();
         dataTransfer.setData('text/plain', 'images/backdrop.jpg');
         const under = document.elementFromPoint(x, y);
         for (const type of ['dragenter', 'dragover', 'drop'])
           under.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, clientX: x, clientY: y }));`,
          point.x + 200,
          point.y,
        );
        // The page handles a drop within the event, so the frames after it show any node it made.
        await settle(driver);
        assert.deepEqual((await nodeIds(driver)).sort(), [...DEMO_NODES, 'backdrop.jpg'].sort());
      });
    },
  );

  test('clicking a node selects it alone: the node selected before is no longer', TEST_DEADLINE, (t) => {
    return withApp(t, { screen, home: homeRemembering(demoCopy()) }, async ({ driver }) => {
      await openLastUsed(driver, { large: true });
      await clickNode(driver, 'intro');
      await clickNode(driver, 'menu');
      assert.deepEqual(await selectedIds(driver), ['menu']);
    });
  });

  test(
    'neither Delete nor Backspace removes a node or changes the show, whichever node is selected',
    TEST_DEADLINE,
    (t) => {
      return withApp(t, { screen, home: homeRemembering(demoCopy()) }, async ({ driver }) => {
        await openLastUsed(driver, { large: true });
        await countKeyReleases(driver);
        await clickNode(driver, 'menu');
        await pressKeys(driver, Key.BACK_SPACE, Key.DELETE);
        await clickNode(driver, 'loop');
        await pressKeys(driver, Key.DELETE, Key.BACK_SPACE);
        assert.deepEqual((await nodeIds(driver)).sort(), DEMO_NODES);
        assert.equal(await textOf(driver, '.summary-strip__dirty'), null, 'a key changed the show');
      });
    },
  );

  test('a node dragged with the real pointer stays where it was put', TEST_DEADLINE, (t) => {
    return withApp(t, { screen, home: homeRemembering(demoCopy()) }, async ({ driver }) => {
      await openLastUsed(driver, { large: true });
      const window = await screen.geometry(await screen.findWindow(WINDOW_TITLE));
      const thanks = await nodeBox(driver, 'thanks');
      const grab = { x: window.x + thanks.x + thanks.width / 2, y: window.y + thanks.y + 12 };
      await screen.xdotool([
        'mousemove',
        '--sync',
        String(Math.round(grab.x)),
        String(Math.round(grab.y)),
        'mousedown',
        '1',
      ]);
      for (let step = 1; step <= 6; step++)
        await screen.xdotool([
          'mousemove',
          '--sync',
          String(Math.round(grab.x + 8 * step)),
          String(Math.round(grab.y + 5 * step)),
        ]);
      await screen.xdotool(['mouseup', '1']);

      const putDown = (box) => box && Math.abs(box.x - thanks.x - 48) <= 2 && Math.abs(box.y - thanks.y - 30) <= 2;
      const movedBy = async () => {
        const box = await nodeBox(driver, 'thanks');
        return box ? `moved by ${box.x - thanks.x},${box.y - thanks.y}` : 'the node is gone';
      };
      await waitFor(async () => putDown(await nodeBox(driver, 'thanks')), 10_000, movedBy);
      // Another node's click after the drag must not send it back.
      await clickNode(driver, 'intro');
      assert.ok(putDown(await nodeBox(driver, 'thanks')), await movedBy());
    });
  });

  test(
    "far away from the nodes, the status bar's issue brings its item back into view, selected",
    TEST_DEADLINE,
    (t) => {
      // Two triggers of "loop" receive the same byte: one warning that names the item.
      const playRoot = demoCopy((playlist) => {
        playlist.playlist.find((item) => item.id === 'loop').serial_triggers = [
          { receive: 7, jump_to: 'intro' },
          { receive: 7, jump_to: 'menu' },
        ];
      });
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver, { large: true });
        await run(
          driver,
          "document.querySelector('.react-flow__pane').dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 6000, clientX: 300, clientY: 300 }))",
        );
        const view = await canvasBox(driver);
        await waitFor(
          async () => {
            const away = await nodeBox(driver, 'loop');
            return !away || away.y > view.y + view.height;
          },
          10_000,
          'the wheel did not pan the view away',
        );
        await driver.findElement(By.css('.canvas-panel__status-toggle')).click();
        const entry = await waitForElement(driver, '.canvas-panel__status-item');
        assert.equal(await entry.getText(), 'Item "loop": duplicate serial_trigger receive byte 7.');
        await entry.click();
        await waitFor(
          async () =>
            (await run(driver, "return document.querySelectorAll('.canvas-panel__status-popover').length")) === 0,
          5000,
          'the issue list stays open after its entry was chosen',
        );
        await waitFor(
          async () => {
            const box = await nodeBox(driver, 'loop');
            return (
              box &&
              box.className.includes('canvas-node--selected') &&
              box.x >= view.x &&
              box.y >= view.y &&
              box.x + box.width <= view.x + view.width &&
              box.y + box.height <= view.y + view.height
            );
          },
          10_000,
          async () => `the issue's item is not brought into view: ${JSON.stringify(await nodeBox(driver, 'loop'))}`,
        );
        assert.deepEqual(await selectedIds(driver), ['loop']);
        await saveScreenshot(driver, 'canvas-focused');
      });
    },
  );

  test(
    'with unsaved changes, the window manager\'s close asks first; "Cancel" and closing the question keep the editor, its changes and the file',
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      const before = fs.readFileSync(path.join(playRoot, 'playlist.nvl'));
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver);
        await dropBackdrop(driver);
        await waitFor(
          async () => (await textOf(driver, '.summary-strip__dirty')) === '● unsaved',
          10_000,
          'the drop did not mark the show unsaved',
        );
        await recordBridge(driver);
        const mainId = await screen.findWindow(WINDOW_TITLE);
        for (const [way, answer] of [
          ['"Cancel"', () => answerQuestion('shift+Tab', 'shift+Tab', 'space')],
          [
            'closing the question',
            async () => {
              await screen.requestClose(await screen.findWindow(QUESTION_TITLE));
              await screen.waitGone(QUESTION_TITLE);
            },
          ],
        ]) {
          await run(driver, 'window.__e2eBridge.calls = []; window.__e2eBridge.replies = {};');
          await screen.requestClose(mainId);
          await answer();
          // The page acts on the answer as soon as it arrives: once it has arrived, whatever the page
          // does about it (leaving, saving) has been sent.
          const { reply, calls } = await waitFor(
            async () => {
              const log = await run(driver, 'return window.__e2eBridge');
              const question = log.calls.find((call) => call.name === 'message');
              return question && log.replies[question.id] !== undefined
                ? { reply: log.replies[question.id], calls: log.calls }
                : null;
            },
            10_000,
            `${way}: the page got no answer to its question`,
          );
          assert.equal(reply, 'R"Cancel"', `${way}: the question's answer`);
          assert.deepEqual(
            calls.filter((call) => call.name === 'window_destroy' || call.name === 'save_playlist_file'),
            [],
            `${way}: the page left or saved`,
          );
          await assertOnlyMainWindow();
          assert.equal(
            await textOf(driver, '.summary-strip__dirty'),
            '● unsaved',
            `${way}: the changes are no longer marked`,
          );
        }
        // Only nodes in view are drawn: fit them all first.
        await driver.findElement(By.css('.react-flow__controls-fitview')).click();
        const all = [...DEMO_NODES, 'backdrop.jpg'].sort();
        await waitFor(
          async () => (await nodeIds(driver)).length >= all.length,
          10_000,
          async () => `nodes drawn: ${JSON.stringify(await nodeIds(driver))}`,
        );
        assert.deepEqual((await nodeIds(driver)).sort(), all);
        assert.deepEqual(fs.readFileSync(path.join(playRoot, 'playlist.nvl')), before);
      });
    },
  );

  // The playlist the guard's "OK" must write: the demo and the dropped image, in play order,
  // saved by the backend's own writer into a second copy.
  function expectedSavedBytes() {
    const reference = demoCopy();
    const playlist = JSON.parse(fs.readFileSync(path.join(DEMO, 'playlist.nvl'), 'utf8'));
    const byId = Object.fromEntries(playlist.playlist.map((item) => [item.id, item]));
    playlist.playlist = ['intro', 'menu', 'attract', 'loop', 'thanks'].map((id) => byId[id]);
    playlist.playlist.push({
      type: 'image',
      id: 'backdrop.jpg',
      file: 'images/backdrop.jpg',
      timeout: 5,
      serial_triggers: [],
      time_triggers: [],
    });
    execFileSync(narviInvoke, [
      'save_playlist_file',
      JSON.stringify({ playRoot: reference, playlist, authoredWith: 'bloom' }),
    ]);
    return fs.readFileSync(path.join(reference, 'playlist.nvl'));
  }

  for (const [answer, keys, saves] of [
    ['"OK" saves, then the process ends with status 0', ['Return'], true],
    ['"No" leaves the file as it was and the process ends with status 0', ['shift+Tab', 'space'], false],
  ]) {
    test(`the window manager's close after a drop: ${answer}`, TEST_DEADLINE, (t) => {
      const playRoot = demoCopy();
      const file = path.join(playRoot, 'playlist.nvl');
      const before = fs.readFileSync(file);
      const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
      return withApp(t, { screen, home: homeRemembering(playRoot), exitStatusFile: statusFile }, async ({ driver }) => {
        await openLastUsed(driver);
        const canvas = await canvasBox(driver);
        await dropLibraryEntry(driver, 'backdrop.jpg', Math.round(canvas.x + 30), Math.round(canvas.y + 30));
        assert.ok(
          await pollUntil(() => textOf(driver, '.summary-strip__dirty'), 10_000, 100),
          'the drop did not mark the document unsaved',
        );

        await screen.requestClose(await screen.findWindow(WINDOW_TITLE));
        await answerQuestion(...keys);
        const ended = await pollUntil(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8'), 20_000);
        assert.equal(ended, '0\n');
        await screen.waitGone(WINDOW_TITLE);
        assert.deepEqual(fs.readFileSync(file), saves ? expectedSavedBytes() : before);
        if (saves) assert.notDeepEqual(fs.readFileSync(file), before);
      });
    });
  }
});
