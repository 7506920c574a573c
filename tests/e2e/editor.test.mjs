// The editor screen in the real window: the demo play-root's media and summary, the menus, saving
// to disk and a refused save, leaving, About, and the dark scheme.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  appBinary,
  By,
  countOf,
  homeRemembering,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  pollUntil,
  repoRoot,
  saveScreenshot,
  sharedScreen,
  spawnGroup,
  stopGroup,
  textOf,
  textsOf,
  waitForElement,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 180_000 };
const DEMO = path.join(repoRoot, 'demo/play-root');

const screen = sharedScreen();

/** A copy of the demo play-root, so that saving never writes into the repository. */
function demoCopy() {
  const copy = path.join(makeTempDir('narvi-e2e-demo-'), 'play-root');
  fs.cpSync(DEMO, copy, { recursive: true });
  return copy;
}

/** A home whose settings name `last` as the last play-root and `recent` as the recent ones. */
const run = (driver, script, ...args) => driver.executeScript(script, ...args);

/** Opens the last used play-root from the picker and waits for the editor to show its media. */
async function openLastUsed(driver, mediaCount) {
  await waitForElement(driver, '.play-root-picker__secondary-btn');
  await driver.findElement(By.css('.play-root-picker__secondary-btn')).click();
  await waitForLibrary(driver, mediaCount);
}

async function waitForLibrary(driver, mediaCount, names) {
  const shown = await pollUntil(
    async () => {
      const entries = await textsOf(driver, '.editor-shell .library-panel__item-name');
      return entries.length === mediaCount && (!names || entries.join() === names.join());
    },
    20_000,
    100,
  );
  assert.ok(shown, `the editor does not show the play-root; page: ${await textOf(driver, '#root')}`);
}

async function clickMenu(driver, label) {
  const labels = await driver.findElements(By.css('.menu-bar__label'));
  for (const element of labels) if ((await element.getText()) === label) return element.click();
  throw new Error(`no menu ${label}`);
}

async function clickEntry(driver, label) {
  const entries = await driver.findElements(By.css('.menu-bar__dropdown-item'));
  for (const entry of entries)
    if ((await run(driver, 'return arguments[0].textContent', entry)) === label) return entry.click();
  throw new Error(`no menu entry ${label}`);
}

async function assertNoDialogOpen() {
  const mainId = await screen.findWindow(WINDOW_TITLE);
  assert.deepEqual(await screen.openNativeDialogs([mainId]), [], 'a native window is still open');
}

describe('editor', () => {
  test(
    'the demo play-root: layout, strip, library, drag payload, menus, About, saving, and opening a recent one',
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      const other = makePlayRoot({ 'videos/other.mp4': 'v', 'images/other.png': pngBytes(2, 2) }, 'narvi-e2e-other-');
      const home = homeRemembering(playRoot, [playRoot, other, `${playRoot}/`]);
      const original = fs.readFileSync(path.join(playRoot, 'playlist.nvl'));

      return withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver, 6);

        // Layout: 32 px menu bar, 28 px strip, columns 220 | rest | 300 in the 800 px window.
        const boxes = await run(
          driver,
          `const box = (css) => { const r = document.querySelector(css).getBoundingClientRect();
           return { x: r.x, y: r.y, width: r.width, height: r.height }; };
         return ['.menu-bar', '.summary-strip', '.editor-shell__library', '.editor-shell__canvas',
                 '.editor-shell__inspector'].map(box);`,
        );
        const [menuBar, strip, library, canvas, inspector] = boxes;
        assert.deepEqual([menuBar.height, strip.y, strip.height], [32, 32, 28]);
        assert.deepEqual(
          [library.x, library.width, canvas.x, canvas.width, inspector.x, inspector.width],
          [0, 220, 220, 280, 500, 300],
        );
        assert.deepEqual([library.y, library.height], [60, 540]);

        // Summary strip.
        assert.equal(await textOf(driver, '.summary-strip__label'), 'start:');
        assert.equal(await textOf(driver, '.summary-strip__value'), 'intro');
        assert.equal(await countOf(driver, '.summary-strip__dirty'), 0);
        assert.equal(await textOf(driver, '.summary-strip__tier'), 'Bloom');

        // Library: both sections with their counts, and every item's file marked as placed.
        assert.equal(await textOf(driver, '.library-panel__header'), 'Library');
        assert.deepEqual(await textsOf(driver, '.library-panel__section-title'), ['Videos 3', 'Images 3']);
        assert.deepEqual(await textsOf(driver, '.library-panel__count'), ['3', '3']);
        const entries = await run(
          driver,
          `return [...document.querySelectorAll('.library-panel__item')].map((e) => [
           e.querySelector('.library-panel__item-icon').textContent,
           e.querySelector('.library-panel__item-name').textContent,
           e.classList.contains('library-panel__item--placed'),
           e.querySelector('.library-panel__item-check')?.textContent ?? null]);`,
        );
        assert.deepEqual(
          entries.sort((a, b) => a[1].localeCompare(b[1])),
          [
            ['🎬', 'attract.mp4', true, '✓'],
            ['🖼️', 'backdrop.jpg', false, null],
            ['🎬', 'intro.mp4', true, '✓'],
            ['🎬', 'loop.mp4', true, '✓'],
            ['🖼️', 'menu.png', true, '✓'],
            ['🖼️', 'thanks.png', true, '✓'],
          ],
        );

        // A drag from the library carries the payload; WebDriver cannot drag, so the page gets a
        // real DragEvent from a script.
        const dragged = await run(
          driver,
          `const entry = [...document.querySelectorAll('.library-panel__item')]
           .find((e) => e.textContent.includes('backdrop.jpg'));
         const dataTransfer = new DataTransfer();
         const event = new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer });
         entry.dispatchEvent(event);
         return { draggable: entry.draggable, data: dataTransfer.getData('application/narvi-item') };`,
        );
        assert.equal(dragged.draggable, true);
        assert.deepEqual(JSON.parse(dragged.data), { relativePath: 'images/backdrop.jpg', kind: 'image' });

        // Resting the pointer on an entry previews it beside the pointer: an image from its own file,
        // a video as unavailable (no video thumbnails on Linux).
        const entryNamed = async (name) => {
          for (const entry of await driver.findElements(By.css('.library-panel__item')))
            if ((await run(driver, 'return arguments[0].textContent', entry)).includes(name)) return entry;
          throw new Error(`no library entry ${name}`);
        };
        await driver
          .actions()
          .move({ origin: await entryNamed('menu.png') })
          .perform();
        const picture = await waitForElement(driver, '.library-panel__preview img');
        assert.ok(
          await pollUntil(
            () => run(driver, 'return arguments[0].complete && arguments[0].naturalWidth > 0', picture),
            10_000,
          ),
          'the image preview does not load',
        );
        const previewBox = await run(
          driver,
          "const r = document.querySelector('.library-panel__preview').getBoundingClientRect(); return [r.left, r.top];",
        );
        const entryBox = await (await entryNamed('menu.png')).getRect();
        assert.equal(previewBox[0], Math.floor(entryBox.x + entryBox.width / 2) + 16);
        await saveScreenshot(driver, 'editor-preview');
        await driver
          .actions()
          .move({ origin: await entryNamed('loop.mp4') })
          .perform();
        assert.ok(
          await pollUntil(
            async () => (await textOf(driver, '.library-panel__preview-loading')) === 'Preview unavailable',
            10_000,
          ),
        );
        await driver
          .actions()
          .move({ origin: await driver.findElement(By.css('.library-panel__header')) })
          .perform();
        assert.ok(await pollUntil(async () => (await countOf(driver, '.library-panel__preview')) === 0, 10_000));

        // File menu: its entries, the recent list without the open play-root, and a press outside
        // the bar closing it.
        await clickMenu(driver, 'File');
        assert.deepEqual(await textsOf(driver, '.menu-bar__label--active'), ['File']);
        assert.deepEqual(await textsOf(driver, '.menu-bar__dropdown > *'), [
          'Open play-root…',
          'Save',
          'Recent play-roots',
          other,
          `${playRoot}/`,
          'Exit',
        ]);
        assert.deepEqual(
          await run(
            driver,
            "return [...document.querySelectorAll('.menu-bar__dropdown-item[title]')].map((e) => e.title)",
          ),
          [other, `${playRoot}/`],
        );
        await clickMenu(driver, 'View');
        assert.deepEqual(await textsOf(driver, '.menu-bar__dropdown-item'), [
          'Zoom to fit',
          'Rehearse from start',
          'Rehearse from selected item',
        ]);
        // Outside the bar and clear of the menu, which now reaches over the library's header.
        await driver.findElement(By.css('.inspector-panel__empty')).click();
        assert.equal(await countOf(driver, '.menu-bar__dropdown'), 0);

        // About: a native dialog with its own title.
        await clickMenu(driver, 'Help');
        await clickEntry(driver, 'About');
        const about = await screen.findWindow('About Narvi Author');
        await screen.focusAndKey(about, 'Return');
        await screen.waitGone('About Narvi Author');

        // Save: the toast, and the file as the backend writes it. The file was changed by another
        // program meanwhile, so the save asks first; "Overwrite" (after the default "Cancel").
        fs.writeFileSync(path.join(playRoot, 'playlist.nvl'), '{ play_start: "intro", playlist: [] }');
        await clickMenu(driver, 'File');
        await clickEntry(driver, 'Save');
        await screen.focusAndKey(await screen.findWindow('playlist.nvl changed on disk'), 'Tab', 'space');
        await screen.waitGone('playlist.nvl changed on disk');
        const toast = await waitForElement(driver, '.editor-shell__toast');
        assert.equal(await toast.getText(), 'Saved');
        assert.deepEqual(fs.readFileSync(path.join(playRoot, 'playlist.nvl')), original);
        assert.ok(
          await pollUntil(async () => (await countOf(driver, '.editor-shell__toast')) === 0, 10_000),
          'the toast stays',
        );
        await assertNoDialogOpen();

        // Another play-root through the recent list.
        await clickMenu(driver, 'File');
        await clickEntry(driver, other);
        await waitForLibrary(driver, 2, ['other.mp4', 'other.png']);
        assert.equal(await textOf(driver, '.summary-strip__value'), '(not set)');
        await clickMenu(driver, 'File');
        const recent = await textsOf(driver, '.menu-bar__dropdown-item');
        assert.ok(recent.includes(playRoot) && !recent.includes(other), `recent list: ${recent}`);
      });
    },
  );

  test('a playlist the backend refuses shows the overlay with its messages; "OK" clears it', TEST_DEADLINE, (t) => {
    const playRoot = makePlayRoot({
      'videos/a.mp4': 'v',
      'images/b.png': pngBytes(2, 2),
      'playlist.nvl': JSON.stringify({
        play_start: 'a',
        playlist: [{ type: 'video', id: 'a', file: 'videos/gone.mp4', serial_triggers: [], time_triggers: [] }],
      }),
    });
    const before = fs.readFileSync(path.join(playRoot, 'playlist.nvl'));
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      await openLastUsed(driver, 2);
      await clickMenu(driver, 'File');
      await clickEntry(driver, 'Save');
      const card = await waitForElement(driver, '.editor-shell__error-overlay .editor-shell__error-card');
      const messages = await textsOf(driver, '.editor-shell__error-card li');
      assert.ok(messages.length >= 1);
      assert.ok(
        messages.some((message) => message.includes('videos/gone.mp4')),
        `messages: ${messages}`,
      );
      assert.equal(
        await textOf(driver, '.editor-shell__error-card strong'),
        `Can't save — ${messages.length} blocking issue(s)`,
      );
      await saveScreenshot(driver, 'editor-refused');
      const ok = await card.findElement(By.css('button'));
      assert.equal(await ok.getText(), 'OK');
      await ok.click();
      assert.equal(await countOf(driver, '.editor-shell__error-overlay'), 0);
      assert.equal(await countOf(driver, '.editor-shell__toast'), 0);
      assert.deepEqual(fs.readFileSync(path.join(playRoot, 'playlist.nvl')), before);
      await assertNoDialogOpen();
    });
  });

  test('a scan whose reply is megabytes long reaches the library whole, every name intact', TEST_DEADLINE, (t) => {
    // Long names of many-byte characters: the reply travels in pieces, cut between characters.
    const files = { 'images/still.png': '', 'playlist.nvl': '{}' };
    const name = (i) => `${String(i).padStart(4, '0')} é😀ü ${'ß'.repeat(40)} 𝄞.mp4`;
    for (let i = 0; i < 6000; i++) files[`videos/${name(i)}`] = '';
    const playRoot = makePlayRoot(files, 'narvi-e2e-long-reply-');
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      await waitForElement(driver, '.play-root-picker__secondary-btn');
      await driver.findElement(By.css('.play-root-picker__secondary-btn')).click();
      const counted = await pollUntil(
        async () => (await textsOf(driver, '.library-panel__count')).join() === '6000,1',
        20_000,
        100,
      );
      assert.ok(counted, `library counts: ${await textsOf(driver, '.library-panel__count')}`);
      const namesShown = () =>
        run(
          driver,
          `return [...document.querySelectorAll('.library-panel__list')[0].querySelectorAll('.library-panel__item-name')]
             .map((e) => e.textContent);`,
        );
      assert.deepEqual((await namesShown()).slice(0, 2), [name(0), name(1)]);
      await run(driver, "const p = document.querySelector('.library-panel'); p.scrollTop = p.scrollHeight;");
      const last = await pollUntil(async () => (await namesShown()).at(-1) === name(5999), 5_000, 50);
      assert.ok(last, `last names drawn: ${(await namesShown()).slice(-2)}`);
    });
  });

  test(
    'a library of thousands of files opens at once, draws what is in view and scrolls to its last file',
    TEST_DEADLINE,
    (t) => {
      const files = { 'videos/intro.mp4': 'v', 'playlist.nvl': '{}' };
      for (let i = 0; i < 5000; i++) files[`images/still-${String(i).padStart(5, '0')}.png`] = '';
      const playRoot = makePlayRoot(files, 'narvi-e2e-long-library-');
      return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
        await waitForElement(driver, '.play-root-picker__secondary-btn');
        await driver.findElement(By.css('.play-root-picker__secondary-btn')).click();
        const counted = await pollUntil(
          async () => (await textsOf(driver, '.library-panel__count')).join() === '1,5000',
          20_000,
          100,
        );
        assert.ok(counted, `library counts: ${await textsOf(driver, '.library-panel__count')}`);

        const images = () =>
          run(
            driver,
            `const list = document.querySelectorAll('.library-panel__list')[1];
           const panel = document.querySelector('.library-panel').getBoundingClientRect();
           const items = [...list.querySelectorAll('.library-panel__item')];
           // The entry drawn at the panel's vertical middle.
           const at = (y) => document.elementFromPoint(panel.left + 60, y)?.closest('.library-panel__item')
             ?.querySelector('.library-panel__item-name').textContent ?? null;
           return { drawn: items.length, listHeight: list.getBoundingClientRect().height,
             entryHeight: items[0].getBoundingClientRect().height,
             names: items.map((e) => e.querySelector('.library-panel__item-name').textContent),
             positions: items.map((e) => [e.getAttribute('aria-posinset'), e.getAttribute('aria-setsize')]),
             middle: at((panel.top + panel.bottom) / 2),
             lastBottom: items.at(-1).getBoundingClientRect().bottom - panel.bottom };`,
          );
        // A screenful or so is drawn, yet the list is as tall as all its entries, so the scroll bar
        // tells the library's length; entries are in order and carry their place in the list.
        const top = await images();
        assert.ok(top.drawn > 0 && top.drawn < 100, `entries drawn: ${top.drawn}`);
        assert.equal(Math.round(top.listHeight), Math.round(5000 * top.entryHeight));
        assert.deepEqual(top.names.slice(0, 2), ['still-00000.png', 'still-00001.png']);
        assert.deepEqual(top.positions[0], ['1', '5000']);

        // Scrolled to the end: the last file is drawn at the bottom of the panel (above the
        // section's own padding and rule).
        await run(driver, "const p = document.querySelector('.library-panel'); p.scrollTop = p.scrollHeight;");
        const end = await pollUntil(
          async () => {
            const state = await images();
            return state.names.at(-1) === 'still-04999.png' && state.lastBottom <= 0 && state.lastBottom > -30 && state;
          },
          5_000,
          50,
        );
        assert.ok(end, `after scrolling to the end: ${JSON.stringify(await images())}`);
        assert.deepEqual(end.positions.at(-1), ['5000', '5000']);

        // Scrolled half-way: the entry under the pointer is the one whose place that is.
        await run(driver, "const p = document.querySelector('.library-panel'); p.scrollTop = p.scrollHeight / 2;");
        const middle = await pollUntil(
          async () => {
            const state = await images();
            const shown = state.middle && Number(state.middle.slice(6, 11));
            return shown > 2300 && shown < 2700 && state.names.includes(state.middle) && state;
          },
          5_000,
          50,
        );
        assert.ok(middle, `half-way: ${JSON.stringify(await images())}`);
        await saveScreenshot(driver, 'editor-long-library');

        // An entry drawn after scrolling drags like any other.
        const dragged = await run(
          driver,
          `const entry = [...document.querySelectorAll('.library-panel__item')]
           .find((e) => e.querySelector('.library-panel__item-name').textContent === arguments[0]);
         const dataTransfer = new DataTransfer();
         entry.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer }));
         return dataTransfer.getData('application/narvi-item');`,
          middle.middle,
        );
        assert.deepEqual(JSON.parse(dragged), { relativePath: `images/${middle.middle}`, kind: 'image' });
      });
    },
  );

  test(
    "a close that comes while File › Open play-root…'s guard saves asks nothing more: the save is written and the window closes",
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      const file = path.join(playRoot, 'playlist.nvl');
      const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
      return withApp(t, { screen, home: homeRemembering(playRoot), exitStatusFile: statusFile }, async ({ driver }) => {
        await openLastUsed(driver, 6);
        await waitForElement(driver, '.react-flow__node');
        // An unsaved edit: a library image dropped on the canvas (WebDriver cannot drag, so the page
        // gets real DragEvents from a script).
        await run(
          driver,
          `const entry = [...document.querySelectorAll('.library-panel__item')]
           .find((e) => e.textContent.includes('backdrop.jpg'));
         const canvas = document.querySelector('.editor-shell__canvas').getBoundingClientRect();
         const point = { clientX: canvas.x + 30, clientY: canvas.y + 30 };
         const under = document.elementFromPoint(point.clientX, point.clientY);
         const dataTransfer = new DataTransfer();
         const fire = (target, type, extra = {}) =>
           target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...extra }));
         fire(entry, 'dragstart');
         fire(under, 'dragenter', point);
         fire(under, 'dragover', point);
         fire(under, 'drop', point);
         fire(entry, 'dragend');`,
        );
        assert.ok(
          await pollUntil(() => textOf(driver, '.summary-strip__dirty'), 10_000, 100),
          'the drop did not mark the document unsaved',
        );
        await saveScreenshot(driver, 'editor-unsaved-before-leaving');

        // The page is held for a while from the moment the question's "OK" reaches it, so the
        // window's close is certain to arrive while the guard's save is still out.
        await run(
          driver,
          `const hold = (event) => {
           if (!/^\\d+:R"OK"$/.test(String(event.detail))) return;
           document.removeEventListener('narvi-bridge-reply', hold);
           const until = Date.now() + 3000;
           while (Date.now() < until);
         };
         document.addEventListener('narvi-bridge-reply', hold);`,
        );
        await clickMenu(driver, 'File');
        await clickEntry(driver, 'Open play-root…');
        await screen.focusAndKey(await screen.findWindow('Unsaved changes'), 'Return');
        await screen.waitGone('Unsaved changes');
        await screen.requestClose(await screen.findWindow(WINDOW_TITLE));

        let asked = false;
        const ended = await pollUntil(
          async () => {
            if ((await screen.windowsTitled('Unsaved changes')).length > 0) asked = true;
            return asked || (fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8'));
          },
          20_000,
          100,
        );
        assert.equal(asked, false, 'the close asked a second time');
        assert.equal(ended, '0\n');
        const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
        assert.ok(
          saved.playlist.some((item) => item.id === 'backdrop.jpg'),
          'the dropped item was not saved',
        );
      });
    },
  );

  test("the window manager's close with nothing unsaved ends the process with status 0", TEST_DEADLINE, (t) => {
    const playRoot = demoCopy();
    const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
    return withApp(t, { screen, home: homeRemembering(playRoot), exitStatusFile: statusFile }, async ({ driver }) => {
      await openLastUsed(driver, 6);
      await screen.requestClose(await screen.findWindow(WINDOW_TITLE));
      const ended = await pollUntil(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8'), 15_000);
      assert.equal(ended, '0\n');
      await screen.waitGone(WINDOW_TITLE);
    });
  });
});

describe('colour schemes', () => {
  const ROOT_VARIABLES = `const style = getComputedStyle(document.documentElement);
    return ['--panel-bg', '--subtle-bg', '--text', '--accent', '--edge-next-start']
      .map((name) => style.getPropertyValue(name).trim());`;

  for (const [scheme, theme, expected] of [
    ['light', 'Adwaita', ['#ffffff', '#f2f3f5', '#1a1d21', '#2563eb', '#f8fbff']],
    ['dark', 'Adwaita:dark', ['#1e2126', '#262a31', '#e6e8eb', '#3b82f6', '#172554']],
  ]) {
    test(`GTK_THEME=${theme} gives the ${scheme} variables`, TEST_DEADLINE, (t) => {
      const playRoot = demoCopy();
      return withApp(t, { screen, home: homeRemembering(playRoot), env: { GTK_THEME: theme } }, async ({ driver }) => {
        await openLastUsed(driver, 6);
        assert.deepEqual(await run(driver, ROOT_VARIABLES), expected);
        const body = await run(driver, 'return getComputedStyle(document.body).backgroundColor');
        assert.equal(body, scheme === 'dark' ? 'rgb(38, 42, 49)' : 'rgb(242, 243, 245)');
        await saveScreenshot(driver, `editor-${scheme}`);
      });
    });
  }

  test("follows the desktop's preference from the settings portal, live", TEST_DEADLINE, async (t) => {
    // A private session bus with a stand-in portal that starts at "prefer dark".
    const busDir = makeTempDir('narvi-e2e-bus-');
    const daemon = spawnGroup('dbus-daemon', [
      '--session',
      '--nofork',
      '--print-address=1',
      `--address=unix:path=${busDir}/bus`,
    ]);
    const portal = { pid: undefined };
    try {
      const address = await pollUntil(() => daemon.stdout.text.includes('\n') && daemon.stdout.text.trim(), 10_000);
      assert.ok(address, `dbus-daemon did not start: ${daemon.stderr.text}`);
      Object.assign(
        portal,
        spawnGroup(path.join(path.dirname(appBinary), 'fake_settings_portal'), ['1'], {
          env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: address },
          stdio: ['pipe', 'pipe', 'pipe'],
        }),
      );
      assert.ok(
        await pollUntil(() => portal.stdout.text.includes('ready'), 10_000),
        `no portal: ${portal.stderr.text}`,
      );

      const playRoot = demoCopy();
      const env = { GTK_THEME: 'Adwaita', DBUS_SESSION_BUS_ADDRESS: address };
      await withApp(t, { screen, home: homeRemembering(playRoot), env }, async ({ driver }) => {
        await openLastUsed(driver, 6);
        const panelBg = () =>
          run(driver, "return getComputedStyle(document.documentElement).getPropertyValue('--panel-bg').trim()");
        const becomes = async (colour) =>
          assert.ok(await pollUntil(async () => (await panelBg()) === colour, 10_000), `not ${colour}`);
        await becomes('#1e2126');
        for (const [setting, colour] of [
          ['2', '#ffffff'],
          ['1', '#1e2126'],
          ['0', '#ffffff'],
        ]) {
          portal.child.stdin.write(`${setting}\n`);
          await becomes(colour);
        }
      });
    } finally {
      if (portal.pid !== undefined) await stopGroup(portal.pid);
      await stopGroup(daemon.pid);
    }
  });
});
