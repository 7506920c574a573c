// Shows as they reach the editor from elsewhere, in the real window: a video whose reverse
// companion is missing (this edition has no editor for the pairing, yet the missing file blocks
// every save), a show of 2,000 items, far too large for the smallest zoom, and two items that link
// to each other both ways.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { writeShow } from '../../bench/canvas_page/show.mjs';
import {
  By,
  countOf,
  homeRemembering,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  pollUntil,
  saveScreenshot,
  sharedScreen,
  textOf,
  waitForElement,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 240_000 };

const screen = sharedScreen();

const run = (driver, script, ...args) => driver.executeScript(script, ...args);

/** Opens the last used play-root, in a window the size of the screen, and waits for the canvas. */
async function openLastUsed(driver) {
  await driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  await waitForElement(driver, '.canvas-panel', 60_000);
  const ready = await pollUntil(
    () =>
      run(
        driver,
        "return !document.querySelector('.canvas-panel__loading') && !!document.querySelector('.react-flow__node')",
      ),
    60_000,
    100,
  );
  assert.ok(ready, 'the canvas did not get ready');
}

/** The element matching `css` whose text is exactly `text`. */
async function byText(driver, css, text) {
  const element = await run(
    driver,
    'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null',
    css,
    text,
  );
  assert.ok(element, `nothing matching ${css} reads ${JSON.stringify(text)}`);
  return element;
}

async function save(driver) {
  await (await byText(driver, '.menu-bar__label', 'File')).click();
  await (await byText(driver, '.menu-bar__dropdown-item', 'Save')).click();
}

/** Clicks the canvas node labelled `id` and waits until the inspector shows it. */
async function selectNode(driver, id) {
  const node = await pollUntil(
    () =>
      run(
        driver,
        "return [...document.querySelectorAll('.canvas-node')].find((n) => n.querySelector('.canvas-node__label')?.textContent === arguments[0]) ?? null",
        id,
      ),
    20_000,
    100,
  );
  assert.ok(node, `no canvas node is labelled ${id}`);
  await node.click();
  const shown = () => textOf(driver, '.inspector-panel .inspector-readonly');
  assert.ok(await pollUntil(async () => (await shown()) === id, 10_000), `the inspector does not show ${id}`);
}

/** The canvas's zoom, as its viewport element shows it. */
const zoomOf = async (driver) => {
  const transform = await run(driver, "return document.querySelector('.react-flow__viewport').style.transform");
  return Number(/scale\(([\d.e]+)\)/.exec(transform)[1]);
};

describe('shows as files bring them', () => {
  test(
    'a missing reverse companion: the save is refused until "Remove pairing", then the file is written without it',
    TEST_DEADLINE,
    (t) => {
      const playRoot = makePlayRoot({
        'videos/intro.mp4': 'v',
        'videos/loop.mp4': 'v',
        'images/still.png': pngBytes(4, 3),
        'playlist.nvl': JSON.stringify({
          play_start: 'intro',
          media_path: '.',
          playlist: [
            {
              type: 'video',
              id: 'intro',
              file: 'videos/intro.mp4',
              reversed_file: 'videos/intro-reversed.mp4',
              volume: 40,
              next: 'loop',
              serial_triggers: [{ receive: 65, jump_to: 'loop' }],
              time_triggers: [{ elapsed_ms: 1500, send: 7 }],
            },
            {
              type: 'video',
              id: 'loop',
              file: 'videos/loop.mp4',
              next: 'intro',
              serial_triggers: [],
              time_triggers: [],
            },
          ],
        }),
      });
      const file = path.join(playRoot, 'playlist.nvl');
      const before = fs.readFileSync(file);
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver);
        assert.equal(await textOf(driver, '.canvas-panel__status-count--blocking'), '1 blocking');

        // Refused as it stands: the backend checks the companion too.
        await save(driver);
        const card = await waitForElement(driver, '.editor-shell__error-card');
        const messages = await run(
          driver,
          "return [...document.querySelectorAll('.editor-shell__error-card li')].map((e) => e.textContent)",
        );
        assert.ok(
          messages.some((message) => message.includes('videos/intro-reversed.mp4')),
          `messages: ${messages}`,
        );
        await (await card.findElement(By.css('button'))).click();
        assert.deepEqual(fs.readFileSync(file), before);

        await selectNode(driver, 'intro');
        const note = await run(
          driver,
          `const row = [...document.querySelectorAll('.inspector-field')]
           .find((r) => r.querySelector('.inspector-field__label')?.textContent === 'reversed_file');
         return row ? [row.querySelector('.inspector-field__note')?.textContent, [...row.querySelectorAll('button')].map((b) => b.textContent)] : null;`,
        );
        assert.deepEqual(note, ['videos/intro-reversed.mp4', ['Remove pairing']]);
        await saveScreenshot(driver, 'pairing-note');
        assert.equal(await countOf(driver, '.summary-strip__dirty'), 0);

        await (await byText(driver, '.inspector-panel button', 'Remove pairing')).click();
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
        assert.equal(await textOf(driver, '.canvas-panel__status-ok'), 'No validation issues');
        assert.equal(await countOf(driver, '.canvas-node__badge--reverse'), 0);
        // Unpaired, the video's own volume is editable again.
        assert.equal(
          await run(
            driver,
            'return document.querySelector(\'.inspector-panel input[aria-label="volume value"]\')?.value ?? null',
          ),
          '40',
        );

        await save(driver);
        await waitForElement(driver, '.editor-shell__toast');
        assert.equal(await countOf(driver, '.summary-strip__dirty'), 0);
        const text = fs.readFileSync(file, 'utf8');
        assert.ok(!text.includes('reversed_file'), text);
        assert.deepEqual(JSON.parse(text), {
          play_start: 'intro',
          media_path: '.',
          authored_with: 'bloom',
          playlist: [
            {
              type: 'video',
              id: 'intro',
              file: 'videos/intro.mp4',
              volume: 40,
              next: 'loop',
              serial_triggers: [{ receive: 65, jump_to: 'loop' }],
              time_triggers: [{ elapsed_ms: 1500, send: 7 }],
            },
            {
              type: 'video',
              id: 'loop',
              file: 'videos/loop.mp4',
              next: 'intro',
              serial_triggers: [],
              time_triggers: [],
            },
          ],
        });
      });
    },
  );

  test(
    'an empty companion, a missing one on an image and a next to nowhere: foreseen, each undone, the show saved',
    TEST_DEADLINE,
    (t) => {
      // As written by hand: an item that names no item follows the menu, and intro's time
      // triggers are out of order, which only an edit of their times may change.
      const playRoot = makePlayRoot({
        'videos/intro.mp4': 'v',
        'images/menu.png': pngBytes(4, 3),
        'playlist.nvl': `{
  play_start: 'intro',
  playlist: [
    {type: 'video', id: 'intro', file: 'videos/intro.mp4', reversed_file: '', next: 'menu',
     time_triggers: [{elapsed_ms: 2000, send: 1}, {elapsed_ms: 500, send: 2}]},
    {type: 'image', id: 'menu', file: 'images/menu.png', timeout: 8, next: 'gone', reversed_file: 'videos/gone.mp4'},
  ],
}
`,
      });
      const file = path.join(playRoot, 'playlist.nvl');
      const before = fs.readFileSync(file);
      const foreseen = [
        'Item "intro": reversed_file "" doesn\'t exist.',
        'Item "menu": reversed_file "videos/gone.mp4" doesn\'t exist.',
      ];
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        // The way out of a pairing: its label, its note and its buttons, or null where there is none.
        const pairingRow = () =>
          run(
            driver,
            `const row = document.querySelector('.inspector-panel .inspector-field--pairing');
           return row && [row.querySelector('.inspector-field__label').textContent, row.querySelector('.inspector-field__note').textContent,
                          [...row.querySelectorAll('button')].map((b) => b.textContent)];`,
          );
        const nextList = () =>
          run(
            driver,
            "return [...document.querySelectorAll('.inspector-panel label')].find((l) => l.textContent === 'next').control",
          );
        await openLastUsed(driver);

        // The status bar names what the save will refuse, word for word.
        assert.equal(await textOf(driver, '.canvas-panel__status-count--blocking'), '2 blocking');
        await (await driver.findElement(By.css('.canvas-panel__status-toggle'))).click();
        const listed = await run(
          driver,
          "return [...document.querySelectorAll('.canvas-panel__status-item--blocking')].map((e) => e.textContent)",
        );
        assert.deepEqual(listed, foreseen);
        await save(driver);
        const card = await waitForElement(driver, '.editor-shell__error-card');
        const refused = await run(
          driver,
          "return [...document.querySelectorAll('.editor-shell__error-card li')].map((e) => e.textContent)",
        );
        assert.deepEqual(refused, foreseen);
        await (await card.findElement(By.css('button'))).click();
        assert.deepEqual(fs.readFileSync(file), before);

        await selectNode(driver, 'intro');
        // Leaving a time field untouched leaves the list and the unsaved mark alone.
        const elapsed = await driver.findElement(By.css('.inspector-panel .inspector-field__ms-input'));
        await elapsed.click();
        await elapsed.sendKeys(Key.TAB);
        assert.equal(await countOf(driver, '.summary-strip__dirty'), 0);

        assert.deepEqual(await pairingRow(), ['reversed_file', '', ['Remove pairing']]);
        await saveScreenshot(driver, 'inspector-empty-companion');
        await (await byText(driver, '.inspector-panel button', 'Remove pairing')).click();
        assert.equal(await textOf(driver, '.canvas-panel__status-count--blocking'), '1 blocking');
        assert.equal(await pairingRow(), null);

        await selectNode(driver, 'menu');
        assert.deepEqual(await pairingRow(), ['reversed_file', 'videos/gone.mp4', ['Remove pairing']]);
        const next = await nextList();
        assert.equal(
          await run(driver, 'return arguments[0].selectedOptions[0].textContent', next),
          'gone — no such item',
        );
        assert.equal(await next.getAttribute('aria-invalid'), 'true');
        assert.equal(
          await run(
            driver,
            "return arguments[0].closest('.inspector-field').classList.contains('inspector-field--invalid')",
            next,
          ),
          true,
        );
        await saveScreenshot(driver, 'inspector-dangling-next');

        await (await byText(driver, '.inspector-panel button', 'Remove pairing')).click();
        assert.equal(await textOf(driver, '.canvas-panel__status-ok'), 'No validation issues');
        await (await byText(driver, '.inspector-panel option', '(loop — no next)')).click();
        assert.ok(
          await pollUntil(async () => (await next.getAttribute('aria-invalid')) === 'false', 5000),
          'choosing "(loop — no next)" did not clear the next',
        );
        assert.deepEqual(await run(driver, 'return [...arguments[0].options].map((o) => o.textContent)', next), [
          '(loop — no next)',
          'intro',
          'menu',
        ]);
        await saveScreenshot(driver, 'inspector-next-cleared');

        await save(driver);
        await waitForElement(driver, '.editor-shell__toast');
        assert.equal(await countOf(driver, '.summary-strip__dirty'), 0);
        assert.equal(
          fs.readFileSync(file, 'utf8'),
          `{
  "play_start": "intro",
  "media_path": ".",
  "authored_with": "bloom",
  "playlist": [
    {
      "type": "video",
      "id": "intro",
      "file": "videos/intro.mp4",
      "next": "menu",
      "serial_triggers": [],
      "time_triggers": [
        {
          "elapsed_ms": 2000,
          "send": 1
        },
        {
          "elapsed_ms": 500,
          "send": 2
        }
      ]
    },
    {
      "type": "image",
      "id": "menu",
      "file": "images/menu.png",
      "timeout": 8,
      "serial_triggers": [],
      "time_triggers": []
    }
  ]
}`,
        );
      });
    },
  );

  test('a show of 2,000 items opens on its start item at the smallest zoom', TEST_DEADLINE, (t) => {
    const playRoot = path.join(makeTempDir('narvi-e2e-large-'), 'play-root');
    const playlist = writeShow(playRoot, 2000);
    assert.equal(playlist.play_start, 'item 0');
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      await openLastUsed(driver);
      assert.equal(await zoomOf(driver), 0.5);
      const start = await run(
        driver,
        `const node = [...document.querySelectorAll('.react-flow__node')].find((n) => n.dataset.id === 'item 0');
         if (!node) return null;
         const r = node.querySelector('.canvas-node').getBoundingClientRect();
         const c = document.querySelector('.canvas-panel__flow').getBoundingClientRect();
         return { node: [r.x, r.y, r.right, r.bottom], canvas: [c.x, c.y, c.right, c.bottom],
                  badge: node.querySelector('.canvas-node__badge--start')?.textContent ?? null };`,
      );
      assert.ok(start, 'the start node is not drawn');
      const [left, top, right, bottom] = start.node;
      const [cLeft, cTop, cRight, cBottom] = start.canvas;
      assert.ok(left >= cLeft && right <= cRight && top >= cTop && bottom <= cBottom, JSON.stringify(start));
      // Centred in the canvas area, give or take a pixel of rounding.
      assert.ok(Math.abs((left + right) / 2 - (cLeft + cRight) / 2) <= 2, JSON.stringify(start));
      assert.equal(start.badge, '▶ start');
      await saveScreenshot(driver, 'large-show-start');
    });
  });

  test(
    'A → B and B → A bow apart: their control points lie on opposite sides of the line through the nodes',
    TEST_DEADLINE,
    (t) => {
      const playRoot = makePlayRoot({
        'videos/a.mp4': 'v',
        'videos/b.mp4': 'v',
        'videos/c.mp4': 'v',
        'images/still.png': pngBytes(4, 3),
        'playlist.nvl': JSON.stringify({
          play_start: 'A',
          playlist: [
            { type: 'video', id: 'A', file: 'videos/a.mp4', next: 'B', serial_triggers: [], time_triggers: [] },
            // B names A by A's file, as a file may; the jumps through C make pairs of their own.
            {
              type: 'video',
              id: 'B',
              file: 'videos/b.mp4',
              next: 'a.mp4',
              serial_triggers: [{ receive: 66, jump_to: 'C' }],
              time_triggers: [],
            },
            {
              type: 'video',
              id: 'C',
              file: 'videos/c.mp4',
              serial_triggers: [{ receive: 67, jump_to: 'A' }],
              time_triggers: [],
            },
          ],
        }),
      });
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await openLastUsed(driver);
        await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
        // Each path as numbers: "M sx,sy Q cx,cy ex,ey".
        const paths = await run(
          driver,
          `const out = {};
         for (const id of ['next-A', 'next-B']) {
           const edge = document.getElementById('edge-gradient-' + id).closest('defs').parentElement;
           out[id] = [...edge.querySelectorAll('path.canvas-edge__path')].map((p) => p.getAttribute('d').match(/-?[\\d.e]+/g).map(Number));
         }
         return out;`,
        );
        for (const id of ['next-A', 'next-B']) {
          assert.equal(paths[id].length, 2);
          for (const d of paths[id]) assert.equal(d.length, 6, `${id} is not a curve: ${JSON.stringify(paths[id])}`);
        }
        const [abFirst, abSecond] = paths['next-A'];
        const [baFirst, baSecond] = paths['next-B'];
        // Each node's centre lies halfway between its bottom handle (an edge's start) and its top
        // handle (the other edge's end).
        const a = { x: (abFirst[0] + baSecond[4]) / 2, y: (abFirst[1] + baSecond[5]) / 2 };
        const b = { x: (baFirst[0] + abSecond[4]) / 2, y: (baFirst[1] + abSecond[5]) / 2 };
        // Each curve's control point Q, from the halves it was split into at 24 %: the first half's
        // control is S + 0.24·(Q − S), the second's Q + 0.24·(T − Q).
        const control = ([sx, sy, ax, ay], [, , bx, by, tx, ty]) => {
          const fromFirst = { x: sx + (ax - sx) / 0.24, y: sy + (ay - sy) / 0.24 };
          const fromSecond = { x: (bx - 0.24 * tx) / 0.76, y: (by - 0.24 * ty) / 0.76 };
          assert.ok(Math.hypot(fromFirst.x - fromSecond.x, fromFirst.y - fromSecond.y) < 0.01, JSON.stringify(paths));
          return fromFirst;
        };
        const side = ({ x, y }) => Math.sign((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x));
        const ab = side(control(abFirst, abSecond));
        const ba = side(control(baFirst, baSecond));
        assert.notEqual(ab, 0, JSON.stringify(paths));
        assert.equal(ba, -ab, `both curves bow to one side: ${JSON.stringify(paths)}`);
        await saveScreenshot(driver, 'opposite-links');
      });
    },
  );
});
