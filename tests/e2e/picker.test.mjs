// The screens before the editor, used the way a show technician uses them: the play-root picker
// with the real GTK folder chooser, the loading screen, restarting, and leaving.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  By,
  countOf,
  entriesBelow,
  homeRemembering,
  makeHome,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  pollUntil,
  saveScreenshot,
  sharedScreen,
  textOf,
  textsOf,
  waitForElement,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 120_000 };

const screen = sharedScreen();

// Typed into the folder chooser by xdotool, so ASCII only.
function validPlayRoot() {
  return makePlayRoot({ 'videos/intro.mp4': 'v', 'images/menu.png': pngBytes(2, 2) }, 'narvi-e2e-show #1 100% -');
}

const filesBelow = (dir) => entriesBelow(dir).filter((entry) => !entry.endsWith('/'));

/** Resolves with the picker's card once the page shows it. */
const pickerCard = (driver) => waitForElement(driver, '.play-root-picker__card');

/**
 * Records every text the loading screen shows from now on; it may be on screen for only two
 * frames, too short to be caught by looking.
 */
async function recordLoadingScreen(driver) {
  await driver.executeScript(
    `window.__loadingTexts = [];
     new MutationObserver(() => {
       for (const e of document.querySelectorAll('.loading-screen__text')) window.__loadingTexts.push(e.textContent);
     }).observe(document.body, { childList: true, subtree: true, characterData: true });`,
  );
  return async () => [...new Set(await driver.executeScript('return window.__loadingTexts'))];
}

/** Waits until the editor shows the media of the play-root made by validPlayRoot. */
async function waitForOpened(driver) {
  const names = () =>
    driver.executeScript(
      "return [...document.querySelectorAll('.editor-shell .library-panel__item-name')].map((e) => e.textContent).join()",
    );
  const shown = await pollUntil(async () => (await names()) === 'intro.mp4,menu.png', 20_000, 100);
  assert.ok(shown, `the opened play-root is not shown; page: ${await textOf(driver, '#root')}`);
}

/** Clicks the main button and picks the folder in the real chooser. */
async function chooseFolder(driver, folder) {
  await driver.findElement(By.css('.play-root-picker__choose-btn')).click();
  await screen.choosePath('Select Folder', `${folder}/`);
}

async function assertNoDialogOpen() {
  const mainId = await screen.findWindow(WINDOW_TITLE);
  assert.deepEqual(await screen.openNativeDialogs([mainId]), [], 'a native window is still open');
}

describe('play-root picker', () => {
  test(
    'a fresh start shows the titled picker without "Last used"; cancelling the chooser changes nothing',
    TEST_DEADLINE,
    (t) => {
      const home = makeHome();
      return withApp(t, { screen, home }, async ({ driver }) => {
        await pickerCard(driver);
        assert.equal(await screen.windowName(await screen.findWindow(WINDOW_TITLE)), WINDOW_TITLE);
        assert.equal(await countOf(driver, '.play-root-picker__last'), 0);
        assert.equal(await textOf(driver, '.play-root-picker__choose-btn'), 'Choose play-root folder…');
        const before = await driver.executeScript("return document.getElementById('root').innerHTML");

        // Watch the page's own replies, to know when the chooser's answer has been handled.
        await driver.executeScript(
          `window.__replies = [];
         document.addEventListener('narvi-bridge-reply', (event) => window.__replies.push(event.detail));`,
        );
        await driver.findElement(By.css('.play-root-picker__choose-btn')).click();
        await screen.cancelChooser('Select Folder');
        const answered = await pollUntil(
          () => driver.executeScript('return window.__replies.some((reply) => /^\\d+:Rnull$/.test(reply))'),
          10_000,
        );
        assert.ok(answered, 'the chooser did not answer null');
        // Two frames, so whatever the answer changed has been drawn.
        await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');

        assert.equal(await driver.executeScript("return document.getElementById('root').innerHTML"), before);
        assert.equal(await countOf(driver, '.play-root-picker__error'), 0);
        await assertNoDialogOpen();
        assert.deepEqual(filesBelow(home.config), [], 'nothing is stored');
      });
    },
  );

  test(
    'a valid play-root opens through "Loading playlist…"; after a restart "Last used" names it and "Open" reopens it',
    TEST_DEADLINE,
    async (t) => {
      const home = makeHome();
      const playRoot = validPlayRoot();

      await withApp(t, { screen, home }, async ({ driver }) => {
        await pickerCard(driver);
        const loadingTexts = await recordLoadingScreen(driver);
        await chooseFolder(driver, playRoot);
        await waitForOpened(driver);
        assert.deepEqual(await loadingTexts(), ['Loading playlist…']);
        await assertNoDialogOpen();
      });

      await withApp(t, { screen, home }, async ({ driver }) => {
        await waitForElement(driver, '.play-root-picker__last');
        assert.equal(await textOf(driver, '.play-root-picker__last-label'), 'Last used');
        assert.equal(await textOf(driver, '.play-root-picker__last-path'), playRoot);
        assert.equal(await textOf(driver, '.play-root-picker__secondary-btn'), 'Open');

        const loadingTexts = await recordLoadingScreen(driver);
        await driver.findElement(By.css('.play-root-picker__secondary-btn')).click();
        await waitForOpened(driver);
        assert.deepEqual(await loadingTexts(), ['Loading playlist…']);
      });
    },
  );

  test('an invalid folder shows the error box with the backend\'s text; "OK" clears it', TEST_DEADLINE, (t) => {
    const home = makeHome();
    const invalid = makePlayRoot({ 'videos/intro.mp4': 'v' }, 'narvi-e2e-invalid-');
    return withApp(t, { screen, home }, async ({ driver }) => {
      await pickerCard(driver);
      await chooseFolder(driver, invalid);

      const box = await waitForElement(driver, '.play-root-picker__error');
      assert.equal(await box.getAttribute('role'), 'alert');
      assert.equal(await textOf(driver, '.play-root-picker__error strong'), "Can't open this folder");
      assert.equal(
        await textOf(driver, '.play-root-picker__error p'),
        "This folder doesn't look like a valid play-root — expected at least one file in videos/ and one in images/",
      );
      assert.equal(await textOf(driver, '.play-root-picker__choose-btn'), 'Choose play-root folder…');
      assert.equal(await countOf(driver, '.editor-shell'), 0);

      const ok = await box.findElement(By.css('button'));
      assert.equal(await ok.getText(), 'OK');
      await ok.click();
      assert.ok(await pollUntil(async () => (await countOf(driver, '.play-root-picker__error')) === 0, 10_000));
      assert.equal(await countOf(driver, '.play-root-picker__card'), 1);
      await assertNoDialogOpen();
      assert.deepEqual(filesBelow(home.config), [], 'an invalid folder is not remembered');
    });
  });

  test('"Exit" ends the process with status 0', TEST_DEADLINE, (t) => {
    const statusFile = path.join(makeTempDir('narvi-e2e-status-'), 'status');
    return withApp(t, { screen, home: makeHome(), exitStatusFile: statusFile }, async ({ driver }) => {
      await pickerCard(driver);
      const exit = await driver.findElement(By.css('.play-root-picker__exit-btn'));
      assert.equal(await exit.getText(), 'Exit');
      await screen.clickElement(await screen.findWindow(WINDOW_TITLE), exit);
      const ended = await pollUntil(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8'), 15_000);
      assert.equal(ended, '0\n');
      await screen.waitGone(WINDOW_TITLE);
    });
  });
});

describe('unreadable playlist', () => {
  // What a merge left behind: the folder is a play-root, its playlist no longer JSON5.
  const MERGED = [
    '{',
    "  play_start: 'intro',",
    '<<<<<<< ours',
    "  playlist: [{type: 'video', id: 'intro', file: 'videos/intro.mp4'}],",
    '=======',
    "  playlist: [{type: 'image', id: 'menu', file: 'images/menu.png'}],",
    '>>>>>>> theirs',
    '}',
    '',
  ].join('\n');
  const TOLD = "playlist.nvl can't be read: unexpected character `<` at line 3 column 1";

  function mergedPlayRoot() {
    return makePlayRoot(
      { 'videos/intro.mp4': 'v', 'images/menu.png': pngBytes(2, 2), 'playlist.nvl': MERGED },
      'narvi-e2e-merged-',
    );
  }
  const playlistBytes = (root) => fs.readFileSync(path.join(root, 'playlist.nvl'));

  test('the picker tells where the reader stopped and leaves the file as it was', TEST_DEADLINE, (t) => {
    const root = mergedPlayRoot();
    const before = playlistBytes(root);
    return withApp(t, { screen, home: homeRemembering(root) }, async ({ driver }) => {
      await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
      const box = await waitForElement(driver, '.play-root-picker__error');
      assert.equal(await box.getAttribute('role'), 'alert');
      assert.equal(await textOf(driver, '.play-root-picker__error strong'), "Can't open this folder");
      assert.equal(await textOf(driver, '.play-root-picker__error p'), TOLD);
      assert.equal(await textOf(driver, '.play-root-picker__choose-btn'), 'Choose play-root folder…');
      assert.equal(await countOf(driver, '.editor-shell, .loading-screen'), 0);
      await saveScreenshot(driver, 'picker-unreadable-playlist');
      await assertNoDialogOpen();
      assert.deepEqual(playlistBytes(root), before);
    });
  });

  test(
    "from the editor's recent list the error dialog tells the same, and the editor keeps its show",
    TEST_DEADLINE,
    (t) => {
      const open = validPlayRoot();
      const merged = mergedPlayRoot();
      const before = playlistBytes(merged);
      return withApp(t, { screen, home: homeRemembering(open, [open, merged]) }, async ({ driver }) => {
        await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
        await waitForOpened(driver);
        const shownBefore = await textOf(driver, '.editor-shell');
        await driver.executeScript(
          `window.__messages = [];
         document.addEventListener('narvi-bridge-call', (event) => {
           const call = JSON.parse(event.detail);
           if (call.name === 'message') window.__messages.push(call.args);
         });`,
        );

        await (await driver.findElement(By.xpath("//*[contains(@class, 'menu-bar__label')][.='File']"))).click();
        const entries = await driver.findElements(By.css('.menu-bar__dropdown-item'));
        const labels = await Promise.all(entries.map((entry) => entry.getAttribute('textContent')));
        await entries[labels.indexOf(merged)].click();

        const dialog = await screen.findWindow("Can't open play-root");
        assert.deepEqual(await driver.executeScript('return window.__messages'), [
          { text: TOLD, title: "Can't open play-root", kind: 'error' },
        ]);
        await screen.focusAndKey(dialog, 'Return');
        await screen.waitGone("Can't open play-root");

        assert.equal(await textOf(driver, '.editor-shell'), shownBefore);
        assert.deepEqual(await textsOf(driver, '.library-panel__item-name'), ['intro.mp4', 'menu.png']);
        await assertNoDialogOpen();
        assert.deepEqual(playlistBytes(merged), before);
      });
    },
  );
});

describe('command client', () => {
  test('a playlist loaded and saved through the page keeps 64-bit integers exactly', TEST_DEADLINE, (t) => {
    const root = makePlayRoot({
      'videos/intro.mp4': 'v',
      'images/menu.png': pngBytes(2, 2),
      'playlist.nvl': `{
        // hand-written, so the saved file differs in layout only
        play_start: 'menu',
        playlist: [
          {type: 'image', id: 'menu', file: 'images/menu.png', timeout: 9007199254740993,
           serial_triggers: [{receive: -9223372036854775808, jump_to: 'menu'}]},
        ],
      }`,
    });
    return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      await pickerCard(driver);
      const outcome = await driver.executeAsyncScript(
        `const [root, done] = arguments;
         (async () => {
           const client = window.narviClient;
           const playlist = await client.loadPlaylistFile(root);
           await client.savePlaylistFile(root, playlist, 'bloom');
           return { timeout: typeof playlist.playlist[0].timeout };
         })().then(done, (error) => done({ error: String(error) }));`,
        root,
      );
      assert.deepEqual(outcome, { timeout: 'bigint' });
      const saved = fs.readFileSync(path.join(root, 'playlist.nvl'), 'utf8');
      assert.match(saved, /\n {6}"timeout": 9007199254740993,\n/);
      assert.match(saved, /\n {10}"receive": -9223372036854775808,\n/);
      assert.match(saved, /"authored_with": "bloom"/);
    });
  });
});
