// Finding things in the real window: the library's filter narrowing and restoring both sections
// (a filtered entry still drops onto the canvas), and the find field bringing an item of a large
// show into view from far away. Keys are typed through WebDriver as a user types them; the drop
// is played as real DragEvents dispatched in the page (WebDriver cannot perform an HTML5 drag).
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { writeShow } from '../../bench/canvas_page/show.mjs';
import {
  By,
  homeRemembering,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  pollUntil,
  saveScreenshot,
  sharedScreen,
  waitFor,
  waitForElement,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 180_000 };
const screen = sharedScreen();
const run = (driver, script, ...args) => driver.executeScript(script, ...args);

/** Opens the last used play-root and waits until the canvas is set up. */
async function openLastUsed(driver) {
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  const ready = await pollUntil(
    () =>
      run(
        driver,
        "return !!document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading')",
      ),
    30_000,
    100,
  );
  assert.ok(ready, 'the canvas did not get ready');
}

/** Each section's count and what it lists: entry names (with the placed mark) or its empty line. */
const librarySections = (driver) =>
  run(
    driver,
    `return [...document.querySelectorAll('.library-panel__section')].map((section) => [
       section.querySelector('.library-panel__count').textContent,
       section.querySelector('.library-panel__empty')?.textContent ??
         [...section.querySelectorAll('.library-panel__item')].map((entry) =>
           entry.querySelector('.library-panel__item-name').textContent +
           (entry.classList.contains('library-panel__item--placed') ? ' ✓' : '')),
     ]);`,
  );

/** Waits until the library shows `expected` (the deferred lists follow the field within frames). */
async function expectLibrary(driver, expected) {
  let seen;
  const shown = await pollUntil(
    async () => {
      seen = await librarySections(driver);
      return JSON.stringify(seen) === JSON.stringify(expected);
    },
    10_000,
    50,
  );
  assert.ok(shown, `the library shows ${JSON.stringify(seen)}, not ${JSON.stringify(expected)}`);
}

/** Drags the library entry named `name` to the middle of the canvas; resolves when its node is drawn. */
async function dropEntry(driver, name) {
  await run(
    driver,
    `const entry = [...document.querySelectorAll('.library-panel__item')]
       .find((e) => e.querySelector('.library-panel__item-name').textContent === arguments[0]);
     const box = document.querySelector('.canvas-panel__flow').getBoundingClientRect();
     const point = { clientX: box.x + box.width / 2, clientY: box.y + box.height / 2 };
     const dataTransfer = new DataTransfer();
     const fire = (target, type, at = {}) =>
       target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...at }));
     fire(entry, 'dragstart');
     const under = document.elementFromPoint(point.clientX, point.clientY);
     for (const type of ['dragenter', 'dragover', 'drop']) fire(under, type, point);
     fire(entry, 'dragend');`,
    name,
  );
  await waitFor(
    () =>
      run(
        driver,
        "return [...document.querySelectorAll('.react-flow__node')].some((n) => n.dataset.id === arguments[0])",
        name,
      ),
    10_000,
    `no node for the dropped ${name}`,
  );
}

describe('finding things', () => {
  test('the library filter narrows both sections, drops from them, and restores them', TEST_DEADLINE, (t) => {
    const playRoot = makePlayRoot({
      'videos/Intro.mp4': 'v',
      'videos/intro-rev.mp4': 'v',
      'videos/loop.mp4': 'v',
      'images/INTRO card.png': pngBytes(8, 6),
      'images/menu.png': pngBytes(8, 6),
      'playlist.nvl': '{}',
    });
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      await openLastUsed(driver);
      // On the empty canvas the hint stays within the canvas and the find field sits under it.
      const [hint, find, flow] = await run(
        driver,
        `return ['.canvas-panel__empty-hint', '.canvas-panel__find', '.canvas-panel__flow'].map((css) => {
           const box = document.querySelector(css).getBoundingClientRect();
           return [box.left, box.top, box.right, box.bottom];
         });`,
      );
      assert.ok(hint[0] >= flow[0] && hint[2] <= flow[2], `the hint ${hint} spills out of the canvas ${flow}`);
      assert.ok(find[1] >= hint[3], `the find field ${find} covers the hint ${hint}`);
      const all = [
        ['3', ['intro-rev.mp4', 'Intro.mp4', 'loop.mp4']],
        ['2', ['INTRO card.png', 'menu.png']],
      ];
      await expectLibrary(driver, all);
      const filter = await driver.findElement(By.css('.library-panel__filter'));
      assert.deepEqual(
        await run(
          driver,
          'const f = arguments[0]; return [f.placeholder, f.getAttribute("aria-label"), f.value];',
          filter,
        ),
        ['Filter', 'Filter the library', ''],
      );

      await filter.sendKeys('iNtRo');
      await expectLibrary(driver, [
        ['2 of 3', ['intro-rev.mp4', 'Intro.mp4']],
        ['1 of 2', ['INTRO card.png']],
      ]);
      await filter.sendKeys('-');
      await expectLibrary(driver, [
        ['1 of 3', ['intro-rev.mp4']],
        ['0 of 2', 'No match'],
      ]);

      // A filtered entry drags as any other, and takes its placed mark at once.
      await dropEntry(driver, 'intro-rev.mp4');
      await expectLibrary(driver, [
        ['1 of 3', ['intro-rev.mp4 ✓']],
        ['0 of 2', 'No match'],
      ]);

      await filter.sendKeys('x');
      await expectLibrary(driver, [
        ['0 of 3', 'No match'],
        ['0 of 2', 'No match'],
      ]);
      await saveScreenshot(driver, 'library-filter-no-match');

      await filter.sendKeys(Key.CONTROL, 'a', Key.CONTROL, Key.BACK_SPACE);
      await expectLibrary(driver, [['3', ['intro-rev.mp4 ✓', 'Intro.mp4', 'loop.mp4']], all[1]]);
    });
  });

  test('the find field brings an item of a 2,000-item show into view and selects it', TEST_DEADLINE, (t) => {
    const playRoot = path.join(makeTempDir('narvi-e2e-find-'), 'play-root');
    writeShow(playRoot, 2000);
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      await openLastUsed(driver);
      // The show opens on its start item; the item wanted lies across the layout circle.
      const drawn = () =>
        run(driver, "return [...document.querySelectorAll('.react-flow__node')].map((n) => n.dataset.id)");
      assert.ok((await drawn()).includes('item 0'));
      assert.ok(!(await drawn()).includes('item 1003'));

      const find = await driver.findElement(By.css('.canvas-panel__find'));
      assert.deepEqual(
        await run(driver, 'const f = arguments[0]; return [f.placeholder, f.getAttribute("aria-label")];', find),
        ['Find item', 'Find an item'],
      );
      await find.sendKeys('CLIP-100');
      const results = () =>
        run(driver, "return [...document.querySelectorAll('.canvas-panel__find-result')].map((b) => b.textContent)");
      // Videos are the even items: clip-100.mp4, clip-1000.mp4 … clip-1008.mp4, in document order.
      await waitFor(async () => (await results()).length === 6, 10_000, 'no results listed');
      assert.deepEqual(await results(), [
        'item 100 clip-100.mp4',
        'item 1000 clip-1000.mp4',
        'item 1002 clip-1002.mp4',
        'item 1004 clip-1004.mp4',
        'item 1006 clip-1006.mp4',
        'item 1008 clip-1008.mp4',
      ]);
      await find.sendKeys('z');
      await waitFor(
        async () =>
          (await run(driver, "return document.querySelector('.canvas-panel__find-empty')?.textContent")) ===
          'No item matches',
        10_000,
        'no "No item matches"',
      );
      await find.sendKeys(Key.CONTROL, 'a', Key.CONTROL, 'ITEM 1003');
      await waitFor(
        async () => (await results()).join() === 'item 1003 still-1003.png',
        10_000,
        'item 1003 is not listed alone',
      );
      await saveScreenshot(driver, 'find-list-open');

      // Chosen with the keyboard: the first match is the one Enter takes.
      await find.sendKeys(Key.ENTER);
      let seen;
      const centred = await pollUntil(
        async () => {
          seen = await run(
            driver,
            `const node = [...document.querySelectorAll('.react-flow__node')].find((n) => n.dataset.id === 'item 1003');
             if (!node) return null;
             const r = node.querySelector('.canvas-node').getBoundingClientRect();
             const c = document.querySelector('.canvas-panel__flow').getBoundingClientRect();
             const zoom = Number(/scale\\(([\\d.]+)\\)/.exec(document.querySelector('.react-flow__viewport').style.transform)[1]);
             return { dx: (r.left + r.right - c.left - c.right) / 2, dy: (r.top + r.bottom - c.top - c.bottom) / 2, zoom,
                      selected: node.querySelector('.canvas-node').classList.contains('canvas-node--selected'),
                      list: !!document.querySelector('.canvas-panel__find-list') };`,
          );
          return seen && Math.abs(seen.dx) <= 2 && Math.abs(seen.dy) <= 2 && seen.zoom === 1.2;
        },
        10_000,
        100,
      );
      assert.ok(centred, `item 1003 is not centred: ${JSON.stringify(seen)}`);
      assert.equal(seen.selected, true);
      assert.equal(seen.list, false);
      // The inspector shows the item found.
      assert.equal(
        await run(driver, "return document.querySelector('.inspector-panel').textContent.includes('still-1003.png')"),
        true,
      );
      await saveScreenshot(driver, 'find-item-focused');

      // Its next list, one of 2,000 items, holds only its chosen entry until it is pressed; the
      // press fills it before the toolkit opens it, and the choice stays.
      const nextList = () =>
        run(
          driver,
          `const list = [...document.querySelectorAll('.inspector-field')].find((f) => f.textContent.startsWith('next'))
             .querySelector('select');
           return { entries: list.options.length, value: list.value, shown: list.options[list.selectedIndex].textContent };`,
        );
      assert.deepEqual(await nextList(), { entries: 2, value: 'item 1004', shown: 'item 1004' });
      const list = await run(
        driver,
        "return [...document.querySelectorAll('.inspector-field')].find((f) => f.textContent.startsWith('next')).querySelector('select')",
      );
      await list.click();
      await waitFor(async () => (await nextList()).entries === 2001, 10_000, 'the next list was not filled');
      assert.deepEqual(await nextList(), { entries: 2001, value: 'item 1004', shown: 'item 1004' });
    });
  });
});
