// Two items that share an id, in the real window: the save is refused and the file on disk stays
// as it was, byte for byte; then the user gives one of them a new id in the inspector, the
// reference that led to it follows it, and the save writes both.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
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

// As a merge might leave it: intro → red → intro on the play chain, and a second "red" with a
// file and a trigger of its own, off the chain, ahead of it in the file.
const PLAYLIST = `{
  play_start: 'intro',
  playlist: [
    {type: 'video', id: 'red', file: 'videos/red-old.mp4', serial_triggers: [{receive: 4, jump_to: 'intro'}]},
    {type: 'video', id: 'intro', file: 'videos/intro.mp4', next: 'red'},
    {type: 'video', id: 'red', file: 'videos/red.mp4', next: 'intro', volume: 9007199254740993},
  ],
}
`;

function prepare() {
  const root = makePlayRoot(
    {
      'videos/intro.mp4': 'v',
      'videos/red.mp4': 'v',
      'videos/red-old.mp4': 'v',
      'images/still.png': pngBytes(2, 2),
      'playlist.nvl': PLAYLIST,
    },
    'narvi-e2e-shared-ids-',
  );
  const home = homeRemembering(root);
  return { root, home, file: path.join(root, 'playlist.nvl') };
}

const run = (driver, script, ...args) => driver.executeScript(script, ...args);

async function openEditor(driver) {
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
  const drawn = await pollUntil(async () => (await textsOf(driver, '.canvas-node__label')).length === 3, 20_000, 100);
  assert.ok(drawn, `the canvas does not draw the three items: ${await textsOf(driver, '.canvas-node__label')}`);
}

async function save(driver) {
  for (const label of await driver.findElements(By.css('.menu-bar__label'))) {
    if ((await label.getText()) === 'File') await label.click();
  }
  for (const entry of await driver.findElements(By.css('.menu-bar__dropdown-item'))) {
    if ((await run(driver, 'return arguments[0].textContent', entry)) === 'Save') return entry.click();
  }
  throw new Error('no File › Save');
}

/** The canvas nodes as [data-id, label, left, top]. */
const nodes = (driver) =>
  run(
    driver,
    `return [...document.querySelectorAll('.react-flow__node')].map((n) => {
       const r = n.getBoundingClientRect();
       return [n.dataset.id, n.querySelector('.canvas-node__label').textContent, Math.round(r.left), Math.round(r.top)];
     });`,
  );

/** Clicks the node whose data-id is `nodeId` and waits until the inspector shows an item. */
async function selectNode(driver, nodeId) {
  const node = await run(
    driver,
    'return [...document.querySelectorAll(".react-flow__node")].find((n) => n.dataset.id === arguments[0])?.querySelector(".canvas-node") ?? null',
    nodeId,
  );
  assert.ok(node, `no node ${nodeId}`);
  await node.click();
  assert.ok(
    await pollUntil(async () => (await driver.findElements(By.css('.inspector-panel__body'))).length === 1, 10_000),
  );
}

describe('shared ids', () => {
  test(
    'a save of two items sharing an id is refused and the file stays; a new id for one of them saves both',
    TEST_DEADLINE,
    (t) => {
      const { root, home, file } = prepare();
      const before = fs.readFileSync(file);
      return withApp(t, { screen, home }, async ({ driver }) => {
        await openEditor(driver);

        // Each "red" has a node of its own, at a place of its own.
        const drawn = await nodes(driver);
        const ids = drawn.map(([id]) => id);
        assert.equal(new Set(ids).size, 3, `node ids: ${ids}`);
        assert.deepEqual(drawn.map(([, label]) => label).sort(), ['intro', 'red', 'red']);
        assert.equal(
          new Set(drawn.map(([, , x, y]) => `${x},${y}`)).size,
          3,
          `nodes on one spot: ${JSON.stringify(drawn)}`,
        );
        assert.ok(ids.includes('intro'), 'an item with a unique id keeps its id as its node id');
        assert.deepEqual(await textsOf(driver, '.canvas-panel__status-count'), ['1 blocking']);

        // Saved as it is: the backend sees both "red"s, refuses, and nothing is written.
        await save(driver);
        await waitForElement(driver, '.editor-shell__error-card');
        const messages = await textsOf(driver, '.editor-shell__error-card li');
        assert.ok(
          messages.some((message) => message.includes('red')),
          `messages: ${messages}`,
        );
        assert.ok(
          (await textsOf(driver, '.editor-shell__error-card strong'))[0].startsWith("Can't save — "),
          'the overlay names the refusal',
        );
        await saveScreenshot(driver, 'shared-ids-refused');
        assert.deepEqual(fs.readFileSync(file), before);
        await driver.findElement(By.css('.editor-shell__error-card button')).click();

        // The "red" off the chain (the first in the file, with the trigger) gets a new id.
        const offChain = await run(
          driver,
          `return [...document.querySelectorAll('.react-flow__node')].map((n) => n.dataset.id)
           .filter((id) => id !== 'intro');`,
        );
        let renamed = null;
        for (const nodeId of offChain) {
          await selectNode(driver, nodeId);
          const rows = await run(
            driver,
            "return document.querySelectorAll('.inspector-trigger-row--serial:not(.inspector-trigger-row--header)').length",
          );
          if (rows === 1) {
            renamed = nodeId;
            break;
          }
        }
        assert.ok(renamed, 'no "red" shows the trigger of the first one');
        const field = await driver.findElement(By.css('.inspector-panel .inspector-field__id-input'));
        assert.equal(await field.getProperty('value'), 'red');

        // An id another item bears is refused where the user sees it; the item keeps its id.
        await field.click();
        await field.sendKeys(Key.CONTROL, 'a', Key.CONTROL, 'intro', Key.ENTER);
        const refusal = await waitForElement(driver, '.inspector-field__error');
        assert.equal(await refusal.getText(), 'Another item already has the id "intro".');
        await saveScreenshot(driver, 'shared-ids-field-refused');
        assert.deepEqual((await textsOf(driver, '.canvas-node__label')).sort(), ['intro', 'red', 'red']);

        await field.sendKeys(Key.CONTROL, 'a', Key.CONTROL, 'red-old', Key.ENTER);
        assert.ok(
          await pollUntil(
            async () => (await textsOf(driver, '.inspector-panel .inspector-readonly'))[0] === 'red-old',
            10_000,
          ),
          'the id row does not turn read-only with the new id',
        );
        assert.deepEqual((await textsOf(driver, '.canvas-node__label')).sort(), ['intro', 'red', 'red-old']);
        assert.deepEqual(await textsOf(driver, '.canvas-panel__status-ok'), ['No validation issues']);
        await saveScreenshot(driver, 'shared-ids-mended');

        await save(driver);
        assert.ok(
          await pollUntil(async () => (await textsOf(driver, '.editor-shell__toast')).length === 1, 15_000),
          'no "Saved"',
        );
        // "intro" led to the first "red" in the file, the one renamed: its next keeps leading there.
        const written = JSON.parse(fs.readFileSync(file, 'utf8').replace(/9007199254740993/g, '"big"'));
        assert.deepEqual(
          written.playlist.map((item) => [item.id, item.file, item.next ?? null]),
          [
            ['intro', 'videos/intro.mp4', 'red-old'],
            ['red-old', 'videos/red-old.mp4', null],
            ['red', 'videos/red.mp4', 'intro'],
          ],
        );
        assert.deepEqual(written.playlist[1].serial_triggers, [{ receive: 4, jump_to: 'intro' }]);
        assert.equal(written.playlist[2].volume, 'big');
        assert.equal(fs.readdirSync(root).sort().join(), 'images,playlist.nvl,videos');
      });
    },
  );
});
