// The inspector in the real window: a show technician selects nodes on the canvas and edits each
// field through the real controls, relinks a file through the real GTK chooser, sets the start,
// deletes an item through the real confirmation, saves, and finds exactly that in the file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  artifactsDir,
  By,
  homeRemembering,
  makePlayRoot,
  pngBytes,
  pollUntil,
  sharedScreen,
  waitForElement,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

// Message dialogs without a title of their own carry the product's name.
const UNTITLED_DIALOG = 'Narvi Author Bloom';
const TEST_DEADLINE = { timeout: 300_000 };

const screen = sharedScreen();

// The file as a technician might have written it by hand. "kept" is never touched: its timeout is
// beyond what a double holds and must come back as it is; its next names "intro" by its file, and
// keeps leading there, by id, once intro's file is relinked. "intro" holds an on_end_send outside
// the byte range, which stays until edited.
const PLAYLIST = `// show fixture
{
  play_start: 'menu',
  playlist: [
    {type: 'video', id: 'intro', file: 'videos/intro.mp4', on_end_send: 300},
    {type: 'image', id: 'menu', file: 'images/menu.png', next: 'intro'},
    {type: 'image', id: 'kept', file: 'images/menu.png', timeout: 9007199254740993, next: 'intro.mp4'},
    {type: 'video', id: 'spare', file: 'videos/outro.mp4', next: 'intro'},
  ],
}
`;

const EXPECTED = `{
  "play_start": "intro",
  "media_path": ".",
  "authored_with": "bloom",
  "playlist": [
    {
      "type": "video",
      "id": "intro",
      "file": "videos/other.mp4",
      "volume": 80,
      "next": "menu",
      "on_start_send": 7,
      "on_end_send": 300,
      "serial_triggers": [
        {
          "receive": 65,
          "jump_to": "menu"
        },
        {
          "receive": 0,
          "jump_to": "kept"
        }
      ],
      "time_triggers": [
        {
          "elapsed_ms": 1500,
          "send": 0
        },
        {
          "elapsed_ms": 3000,
          "send": 9
        }
      ]
    },
    {
      "type": "image",
      "id": "menu",
      "file": "images/menu.png",
      "timeout": 1,
      "next": "intro",
      "serial_triggers": [],
      "time_triggers": []
    },
    {
      "type": "image",
      "id": "kept",
      "file": "images/menu.png",
      "timeout": 9007199254740993,
      "next": "intro",
      "serial_triggers": [],
      "time_triggers": []
    }
  ]
}`;

/** A play-root whose folder was last opened, so the picker offers "Open". */
function prepare() {
  const root = makePlayRoot(
    {
      'videos/intro.mp4': 'v',
      'videos/outro.mp4': 'v',
      'videos/other.mp4': 'v',
      'videos/sub/deep.mp4': 'v',
      'images/menu.png': pngBytes(4, 3),
      'playlist.nvl': PLAYLIST,
    },
    'narvi-e2e-inspector-',
  );
  const home = homeRemembering(root);
  return { root, home };
}

// --- The page, as a user sees it ----------------------------------------------------------------

/**
 * The inspector's control with this accessible name: its aria-label, the texts its
 * aria-labelledby points at, the text of its label, or a button's own text.
 */
async function control(driver, name) {
  const element = await driver.executeScript(
    `const [name] = arguments;
     const panel = document.querySelector('.inspector-panel');
     const text = (e) => e.textContent.trim();
     for (const e of panel.querySelectorAll('[aria-label]')) if (e.getAttribute('aria-label') === name) return e;
     for (const e of panel.querySelectorAll('[aria-labelledby]')) {
       const label = e.getAttribute('aria-labelledby').split(' ').map((id) => text(document.getElementById(id))).join(' ');
       if (label === name && e.matches('input, select, button')) return e;
     }
     for (const label of panel.querySelectorAll('label')) if (text(label) === name && label.control) return label.control;
     for (const e of panel.querySelectorAll('button')) if (text(e) === name) return e;
     return null;`,
    name,
  );
  assert.ok(element, `the inspector has no control named ${JSON.stringify(name)}`);
  return element;
}

const valueOf = (element) => element.getProperty('value');
const textOf = (element) => element.getProperty('textContent');

/** Replaces a number field's text as a user does: select all, type. */
async function retype(driver, name, text) {
  const field = await control(driver, name);
  await field.click();
  // The second CONTROL releases the first: this driver's NULL key does not.
  await field.sendKeys(Key.CONTROL, 'a', Key.CONTROL, text === '' ? Key.BACK_SPACE : text);
  return field;
}

/** Picks the entry with this text in a choice list. */
async function choose(driver, name, text) {
  const list = await control(driver, name);
  const options = await list.findElements(By.css('option'));
  for (const option of options) {
    if ((await option.getText()) === text) {
      await option.click();
      return list;
    }
  }
  assert.fail(`${name} has no entry ${JSON.stringify(text)}`);
}

const selectedText = (driver, list) =>
  driver.executeScript('const s = arguments[0]; return s.options[s.selectedIndex]?.textContent ?? null;', list);

/** The element matching `css` whose text is exactly `text`. */
async function byText(driver, css, text) {
  const element = await driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null',
    css,
    text,
  );
  assert.ok(element, `nothing matching ${css} reads ${JSON.stringify(text)}`);
  return element;
}

/** The inspector's rows of one trigger list, each as its field values and its marks. */
function triggerRows(driver, kind) {
  return driver.executeScript(
    `return [...document.querySelectorAll('.inspector-trigger-row--' + arguments[0] + ':not(.inspector-trigger-row--header)')]
       .map((row) => ({
         values: [...row.querySelectorAll('input, select')].map((e) => e.tagName === 'SELECT' ? e.options[e.selectedIndex]?.textContent : e.value),
         marks: ['warning', 'invalid'].filter((mark) => row.classList.contains('inspector-trigger-row--' + mark)),
       }));`,
    kind,
  );
}

const inspectedId = (driver) =>
  driver.executeScript("return document.querySelector('.inspector-panel .inspector-readonly')?.textContent ?? null");

/** Clicks the canvas node of this item and waits until the inspector shows it. */
async function selectNode(driver, id) {
  // The canvas draws its nodes once it has laid them out, a moment after the editor appears.
  const node = await pollUntil(
    () =>
      driver.executeScript(
        `return [...document.querySelectorAll('.canvas-node')].find((n) => n.querySelector('.canvas-node__label')?.textContent === arguments[0]) ?? null;`,
        id,
      ),
    20_000,
    100,
  );
  assert.ok(node, `no canvas node is labelled ${id}`);
  await node.click();
  assert.ok(
    await pollUntil(async () => (await inspectedId(driver)) === id, 10_000),
    `the inspector does not show ${id}`,
  );
}

/** The native windows other than the main one. */
async function dialogsOpen(mainId) {
  return screen.openNativeDialogs([mainId]);
}

/** Waits for a window with this title that is not one of `except`, and returns its id. */
async function newWindowTitled(title, except = []) {
  const id = await pollUntil(
    async () => (await screen.windowsTitled(title)).find((w) => !except.includes(w)),
    15_000,
    100,
  );
  assert.ok(id, `no new window titled "${title}" appeared; open: ${JSON.stringify(await screen.openNativeDialogs())}`);
  return id;
}

/** The page's host and command calls from now on, as their JSON messages. */
async function recordCalls(driver) {
  await driver.executeScript(
    `window.__calls = [];
     document.addEventListener('narvi-bridge-call', (event) => window.__calls.push(JSON.parse(event.detail)));`,
  );
  return async (name) =>
    (await driver.executeScript('return window.__calls')).filter((call) => call.name === name).map((call) => call.args);
}

async function screenshot(driver, name) {
  // Two frames, so what the last action changed has been painted.
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  fs.mkdirSync(artifactsDir, { recursive: true });
  fs.writeFileSync(path.join(artifactsDir, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

// --- The story ----------------------------------------------------------------------------------

describe('inspector', () => {
  test(
    'every kind of field edited through the real controls lands in the saved file, untouched values unchanged',
    TEST_DEADLINE,
    (t) => {
      const { root, home } = prepare();
      return withApp(t, { screen, home }, async ({ driver }) => {
        const mainId = await screen.findWindow(WINDOW_TITLE);
        await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
        await waitForElement(driver, '.editor-shell');
        const calls = await recordCalls(driver);

        await t.test('without a selection the panel says what to do', async () => {
          assert.equal(
            await driver.findElement(By.css('.inspector-panel__empty')).getText(),
            'Select a node on the canvas to edit its fields.',
          );
        });

        await selectNode(driver, 'intro');

        await t.test('next: a pick from the list', async () => {
          const list = await choose(driver, 'next', 'menu');
          assert.equal(await selectedText(driver, list), 'menu');
        });

        await t.test('on_start_send: ticked, then edited', async () => {
          await (await control(driver, 'on_start_send')).click();
          assert.equal(await valueOf(await control(driver, 'on_start_send value')), '0');
          await retype(driver, 'on_start_send value', '7');
          assert.equal(await valueOf(await control(driver, 'on_start_send value')), '7');
          // Out of the byte range as read from the file, shown as it is.
          assert.equal(await valueOf(await control(driver, 'on_end_send value')), '300');
        });

        await t.test('serial triggers: two new ones carry both marks until they differ and have targets', async () => {
          const add = await control(driver, '+ add serial_triggers');
          await add.click();
          assert.deepEqual(await triggerRows(driver, 'serial'), [
            { values: ['0', '(choose target)'], marks: ['invalid'] },
          ]);
          await add.click();
          assert.deepEqual(await triggerRows(driver, 'serial'), [
            { values: ['0', '(choose target)'], marks: ['warning', 'invalid'] },
            { values: ['0', '(choose target)'], marks: ['warning', 'invalid'] },
          ]);
          await retype(driver, 'On receiving, serial trigger 1', '65');
          await choose(driver, 'Jump to, serial trigger 1', 'menu');
          await choose(driver, 'Jump to, serial trigger 2', 'kept');
          assert.deepEqual(await triggerRows(driver, 'serial'), [
            { values: ['65', 'menu'], marks: [] },
            { values: ['0', 'kept'], marks: [] },
          ]);
        });

        await t.test('volume: ticked at 100, edited to 80', async () => {
          await (await control(driver, 'volume')).click();
          assert.equal(await valueOf(await control(driver, 'volume value')), '100');
          await retype(driver, 'volume value', '80');
          assert.equal(await valueOf(await control(driver, 'volume value')), '80');
        });

        await t.test('time triggers: rows in time order while typing; the typing stays in its field', async () => {
          const add = await control(driver, '+ add time_triggers');
          await add.click();
          await retype(driver, 'On elapsed (ms), time trigger 1', '1500');
          await add.click();
          const times = async () => (await triggerRows(driver, 'time')).map((row) => row.values);
          assert.deepEqual(await times(), [
            ['0', '0'],
            ['1500', '0'],
          ]);
          const moving = await retype(driver, 'On elapsed (ms), time trigger 1', '3000');
          assert.deepEqual(await times(), [
            ['1500', '0'],
            ['3000', '0'],
          ]);
          // The field moved down with its row and still has the focus.
          assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', moving), true);
          assert.equal(await moving.getAttribute('aria-label'), 'On elapsed (ms), time trigger 2');
          await moving.sendKeys(Key.TAB);
          await retype(driver, 'Send value, time trigger 2', '9');
          await (await control(driver, 'Send value, time trigger 2')).sendKeys(Key.TAB);
          assert.deepEqual(await times(), [
            ['1500', '0'],
            ['3000', '9'],
          ]);
        });

        await t.test('locate file: a file in a subfolder is refused with the "Locate file" error', async () => {
          await (await control(driver, 'locate file…')).click();
          const chooser = await screen.findWindow('Locate file');
          await screen.choosePathIn(chooser, 'sub/deep.mp4');
          const error = await newWindowTitled('Locate file', [chooser]);
          assert.deepEqual(await calls('message'), [
            { text: 'Selected file must be directly inside videos/', title: 'Locate file', kind: 'error' },
          ]);
          await screen.focusAndKey(error, 'Return');
          await screen.waitGone('Locate file');
          assert.equal(await textOf(await control(driver, 'file')), 'videos/intro.mp4');
          assert.deepEqual(await dialogsOpen(mainId), []);
        });

        await t.test('locate file: a file of the videos folder becomes the file', async () => {
          await (await control(driver, 'locate file…')).click();
          await screen.choosePath('Locate file', 'other.mp4');
          const file = await control(driver, 'file');
          assert.ok(await pollUntil(async () => (await textOf(file)) === 'videos/other.mp4', 10_000));
          assert.equal(await file.getAttribute('title'), 'videos/other.mp4');
          assert.deepEqual(await calls('pick_relink_file'), [
            { playRoot: root, subfolder: 'videos' },
            { playRoot: root, subfolder: 'videos' },
          ]);
        });

        await t.test('play_start: the radio makes this item the start', async () => {
          const radio = await control(driver, 'play_start');
          assert.equal(await radio.isSelected(), false);
          await radio.click();
          assert.equal(await radio.isSelected(), true);
          assert.equal(await textOf(await driver.findElement(By.css('.summary-strip__value'))), 'intro');
        });

        await screenshot(driver, 'inspector-video.png');

        await selectNode(driver, 'menu');

        await t.test('timeout: 5 shown while absent; cleared it becomes 1', async () => {
          assert.equal(await valueOf(await control(driver, 'timeout (s)')), '5');
          const field = await retype(driver, 'timeout (s)', '');
          await field.sendKeys(Key.TAB);
          assert.equal(await valueOf(await control(driver, 'timeout (s)')), '1');
        });

        await screenshot(driver, 'inspector-image.png');

        await selectNode(driver, 'kept');
        await t.test(
          'an untouched item shows its huge timeout as it is, and its next still leads to intro',
          async () => {
            assert.equal(await valueOf(await control(driver, 'timeout (s)')), '9007199254740993');
            assert.equal(await selectedText(driver, await control(driver, 'next')), 'intro');
          },
        );

        await selectNode(driver, 'spare');
        // This item goes away below, so what the keyboard does to it does not reach the file.
        await t.test('the keyboard: arrows in a list, Space on a checkbox, Tab onwards', async () => {
          const next = await control(driver, 'next');
          assert.equal(await selectedText(driver, next), 'intro');
          await next.sendKeys(Key.ARROW_DOWN);
          assert.ok(
            await pollUntil(async () => (await selectedText(driver, next)) === 'menu', 5000),
            'ArrowDown did not pick the next entry',
          );
          await next.sendKeys(Key.TAB, Key.SPACE);
          assert.equal(await (await control(driver, 'on_start_send')).isSelected(), true);
          const active = () => driver.executeScript('return document.activeElement.getAttribute("aria-label")');
          await driver
            .switchTo()
            .activeElement()
            .then((e) => e.sendKeys(Key.TAB));
          assert.equal(await active(), 'on_start_send value');
        });

        await t.test('delete: cancelled keeps the item, confirmed removes it', async () => {
          await (await control(driver, 'Delete item')).click();
          let dialog = await screen.findWindow(UNTITLED_DIALOG);
          await screen.focusAndKey(dialog, 'Escape');
          await screen.waitGone(UNTITLED_DIALOG);
          assert.equal(await inspectedId(driver), 'spare');

          await (await control(driver, 'Delete item')).click();
          dialog = await screen.findWindow(UNTITLED_DIALOG);
          await screen.focusAndKey(dialog, 'alt+o');
          await screen.waitGone(UNTITLED_DIALOG);
          await waitForElement(driver, '.inspector-panel__empty');
          const confirmations = (await calls('message')).filter((args) => args.buttons === 'OkCancel');
          assert.deepEqual(
            confirmations.map((args) => args.text),
            ['Delete "spare"? This can\'t be undone.', 'Delete "spare"? This can\'t be undone.'],
          );
          const labels = await driver.executeScript(
            "return [...document.querySelectorAll('.canvas-node__label')].map((e) => e.textContent).sort()",
          );
          assert.deepEqual(labels, ['intro', 'kept', 'menu']);
        });

        await t.test('save writes exactly the edited document', async () => {
          await (await byText(driver, '.menu-bar__label', 'File')).click();
          await (await byText(driver, '.menu-bar__dropdown-item', 'Save')).click();
          await waitForElement(driver, '.editor-shell__toast');
          assert.deepEqual(await dialogsOpen(mainId), []);
          assert.equal(fs.readFileSync(path.join(root, 'playlist.nvl'), 'utf8'), EXPECTED);
        });
      });
    },
  );
});
