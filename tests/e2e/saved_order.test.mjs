// What is saved is what was seen, in the real window: two items play the same file, a reference
// names that file, and the play chain visits the later item first. The saved file, opened again,
// leads the reference to the item the editor showed before the save, and saving it again writes
// the same bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  By,
  homeRemembering,
  makePlayRoot,
  pngBytes,
  pollUntil,
  saveScreenshot,
  sharedScreen,
  textsOf,
  waitForElement,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 240_000 };

const screen = sharedScreen();

// "intro.mp4" names the first item of that file, a; the chain starts at b.
const PLAYLIST = `{
  play_start: 'b',
  playlist: [
    {type: 'video', id: 'a', file: 'videos/intro.mp4', next: 'menu'},
    {type: 'video', id: 'b', file: 'videos/intro.mp4'},
    {type: 'image', id: 'menu', file: 'images/menu.png', next: 'intro.mp4'},
  ],
}
`;

const run = (driver, script, ...args) => driver.executeScript(script, ...args);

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

/** Opens the last used play-root from the picker and waits for the three nodes. */
async function openLastUsed(driver) {
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  const drawn = await pollUntil(async () => (await textsOf(driver, '.canvas-node__label')).length === 3, 20_000, 100);
  assert.ok(drawn, `the canvas does not draw the three items: ${await textsOf(driver, '.canvas-node__label')}`);
}

async function menuEntry(driver, menu, entry) {
  await (await byText(driver, '.menu-bar__label', menu)).click();
  await (await byText(driver, '.menu-bar__dropdown-item', entry)).click();
}

/** The item the inspector's next list shows for `id`: where its `next` leads. */
async function nextOf(driver, id) {
  await (await byText(driver, '.canvas-node__label', id)).click();
  assert.ok(
    await pollUntil(async () => (await textsOf(driver, '.inspector-panel .inspector-readonly'))[0] === id, 10_000),
    `the inspector does not show ${id}`,
  );
  const list = await driver.findElement(By.css('.inspector-panel select'));
  return run(driver, 'return arguments[0].selectedOptions[0]?.textContent ?? null', list);
}

describe('saved order', () => {
  test(
    'a reference by a file two items share leads to the same item after a save and a reopening',
    TEST_DEADLINE,
    (t) => {
      const root = makePlayRoot(
        {
          'videos/intro.mp4': 'v',
          'images/menu.png': pngBytes(2, 2),
          'playlist.nvl': PLAYLIST,
        },
        'narvi-e2e-saved-order-',
      );
      const home = homeRemembering(root);
      const file = path.join(root, 'playlist.nvl');
      return withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        assert.equal(await nextOf(driver, 'menu'), 'a');

        await menuEntry(driver, 'File', 'Save');
        assert.ok(
          await pollUntil(async () => (await textsOf(driver, '.editor-shell__toast')).length === 1, 15_000),
          'no "Saved"',
        );
        const saved = fs.readFileSync(file, 'utf8');
        // The chain's b waits until a, which "intro.mp4" leads to, has been written.
        assert.deepEqual(
          JSON.parse(saved).playlist.map((item) => item.id),
          ['a', 'b', 'menu'],
        );

        // Opened again from the picker: the same item at the end of "intro.mp4".
        await menuEntry(driver, 'File', 'Open play-root…');
        await openLastUsed(driver);
        assert.equal(await nextOf(driver, 'menu'), 'a');
        await saveScreenshot(driver, 'saved-order-reopened');

        // Saved again unchanged: the same bytes.
        await menuEntry(driver, 'File', 'Save');
        assert.ok(
          await pollUntil(async () => (await textsOf(driver, '.editor-shell__toast')).length === 1, 15_000),
          'no "Saved" the second time',
        );
        assert.equal(fs.readFileSync(file, 'utf8'), saved);
      });
    },
  );
});
