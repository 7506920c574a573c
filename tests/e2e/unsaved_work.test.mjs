// Unsaved work in the real window: a copy of it is kept while the editor has unsaved changes, so a
// killed app or web process costs nothing, and the next opening offers it back; a save never
// overwrites another program's change to playlist.nvl without asking.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  By,
  countOf,
  homeRemembering,
  launchApp,
  listProcesses,
  makeTempDir,
  pollUntil,
  processesInGroup,
  repoRoot,
  saveEvidence,
  saveScreenshot,
  sharedScreen,
  textOf,
  waitFor,
  waitForElement,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

const RESTORE_TITLE = 'Restore unsaved changes?';
const CHANGED_TITLE = 'playlist.nvl changed on disk';
const REMOVED_TITLE = 'playlist.nvl removed from disk';
const CRASH_TITLE = 'The editor stopped';
const TEST_DEADLINE = { timeout: 300_000 };

const screen = sharedScreen();

/** A copy of the demo play-root, never the repository's own. */
function demoCopy() {
  const copy = path.join(makeTempDir('narvi-e2e-unsaved-'), 'play-root');
  fs.cpSync(path.join(repoRoot, 'demo/play-root'), copy, { recursive: true });
  return copy;
}

/** The kept copies of a test home. */
const keptCopies = (home) => {
  const folder = path.join(home.state, 'org.narvi.Author', 'unsaved');
  return fs.existsSync(folder) ? fs.readdirSync(folder) : [];
};

async function waitForCopy(home) {
  await waitFor(
    () => keptCopies(home).some((name) => name.endsWith('.copy')),
    15_000,
    'no copy of the unsaved changes was kept',
  );
}

const run = (driver, script, ...args) => driver.executeScript(script, ...args);

async function openLastUsed(driver) {
  await (await waitForElement(driver, '.play-root-picker__secondary-btn')).click();
}

async function waitForEditor(driver) {
  await waitForElement(driver, '.canvas-panel');
  await waitFor(
    () =>
      run(
        driver,
        "return !document.querySelector('.canvas-panel__loading') && !!document.querySelector('.react-flow__node')",
      ),
    20_000,
    'the canvas did not get ready',
  );
}

/**
 * The edit: the library's "backdrop.jpg" dropped on the canvas (as drag events dispatched in the
 * page: WebDriver cannot drag). Waits until the show is marked unsaved.
 */
async function dropBackdrop(driver) {
  await run(
    driver,
    `const dataTransfer = new DataTransfer();
     dataTransfer.setData('application/narvi-item', JSON.stringify({ relativePath: 'images/backdrop.jpg', kind: 'image' }));
     const box = document.querySelector('.react-flow__pane').getBoundingClientRect();
     const point = { clientX: box.left + 30, clientY: box.top + 30 };
     const under = document.elementFromPoint(point.clientX, point.clientY);
     for (const type of ['dragenter', 'dragover', 'drop'])
       under.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...point }));`,
  );
  await waitFor(
    async () => (await textOf(driver, '.summary-strip__dirty')) === '● unsaved',
    10_000,
    'the drop did not mark the show unsaved',
  );
}

/** Whether the library marks "backdrop.jpg" as placed: the dropped item is in the document. */
const backdropPlaced = (driver) =>
  run(
    driver,
    `return [...document.querySelectorAll('.library-panel__item--placed .library-panel__item-name')]
       .some((name) => name.textContent === 'backdrop.jpg');`,
  );

async function fileMenu(driver, entry) {
  await driver.findElement(By.xpath("//button[contains(@class, 'menu-bar__label') and text()='File']")).click();
  await driver
    .findElement(By.xpath(`//button[contains(@class, 'menu-bar__dropdown-item') and text()='${entry}']`))
    .click();
}

async function answer(title, ...keys) {
  await screen.focusAndKey(await screen.findWindow(title), ...keys);
  await screen.waitGone(title);
}

async function otherWindows() {
  return screen.openNativeDialogs([await screen.findWindow(WINDOW_TITLE)]);
}

async function saveAndWaitForToast(driver) {
  await fileMenu(driver, 'Save');
  await waitFor(async () => (await textOf(driver, '.editor-shell__toast')) === 'Saved', 15_000, 'no "Saved" toast');
}

/** Checks what the editor shows after Restore: the dropped item, marked unsaved. */
async function assertRestored(driver) {
  await waitForEditor(driver);
  assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
  assert.equal(await backdropPlaced(driver), true, 'the restored document lacks the dropped item');
}

/** File › Save: nothing is asked, the edit is written and no copy is left. */
async function saveRemovesCopy(driver, home, playRoot) {
  await saveAndWaitForToast(driver);
  assert.deepEqual(await otherWindows(), [], 'a plain save asked something');
  assert.deepEqual(keptCopies(home), [], 'the save left the copy');
  const saved = JSON.parse(fs.readFileSync(path.join(playRoot, 'playlist.nvl'), 'utf8'));
  assert.ok(
    saved.playlist.some((item) => item.id === 'backdrop.jpg'),
    'the saved file lacks the dropped item',
  );
}

function killApp(server) {
  const apps = processesInGroup(server.pid).filter((p) => p.name === 'narvi-author');
  assert.equal(apps.length, 1, 'one app process');
  process.kill(apps[0].pid, 'SIGKILL');
  return pollUntil(() => !listProcesses().some((p) => p.pid === apps[0].pid), 10_000);
}

function killWebProcess(server) {
  const apps = processesInGroup(server.pid)
    .filter((p) => p.name === 'narvi-author')
    .map((p) => p.pid);
  const web = listProcesses().filter((p) => apps.includes(p.ppid) && p.name.startsWith('WebKitWebProces'));
  assert.equal(web.length, 1, 'one web process');
  process.kill(web[0].pid, 'SIGKILL');
}

describe('unsaved work survives a crash', () => {
  test(
    'killed app: the next opening offers the edit back, Restore shows it unsaved, a save removes the copy',
    TEST_DEADLINE,
    async (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      const onDisk = fs.readFileSync(path.join(playRoot, 'playlist.nvl'));
      await withApp(t, { screen, home }, async ({ driver, server }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        await dropBackdrop(driver);
        await waitForCopy(home);
        assert.ok(await killApp(server), 'the app did not die');
      });
      assert.deepEqual(fs.readFileSync(path.join(playRoot, 'playlist.nvl')), onDisk, 'the file changed without a save');

      await withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await screen.findWindow(RESTORE_TITLE);
        await saveScreenshot(driver, 'unsaved-restore-question');
        await answer(RESTORE_TITLE, 'Return');
        await assertRestored(driver);
        await saveRemovesCopy(driver, home, playRoot);
      });

      await withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        assert.deepEqual(await otherWindows(), [], 'the opening asked again after the save');
        assert.equal(await textOf(driver, '.summary-strip__dirty'), null);
        assert.equal(await backdropPlaced(driver), true);
      });
    },
  );

  test('killed web process: the copy outlives the page, and the next opening offers it', TEST_DEADLINE, async (t) => {
    const playRoot = demoCopy();
    const home = homeRemembering(playRoot);
    await withApp(t, { screen, home }, async ({ driver, server }) => {
      await openLastUsed(driver);
      await waitForEditor(driver);
      await dropBackdrop(driver);
      await waitForCopy(home);
      killWebProcess(server);
      // WebDriver's session ends with the page; the rest is done as a user would, from outside.
      // (The notice's text, which says that the changes were kept, is not visible to tests.)
      await answer(CRASH_TITLE, 'Return');
      const main = await screen.findWindow(WINDOW_TITLE);
      await screen.requestClose(main);
      await screen.waitGone(WINDOW_TITLE);
      assert.equal(keptCopies(home).length, 1, 'the copy went with the page');
    });
    await withApp(t, { screen, home }, async ({ driver }) => {
      await openLastUsed(driver);
      await answer(RESTORE_TITLE, 'Return');
      await assertRestored(driver);
      await saveRemovesCopy(driver, home, playRoot);
    });
  });

  test('Discard removes the copy and opens the file as it is on disk', TEST_DEADLINE, async (t) => {
    const playRoot = demoCopy();
    const home = homeRemembering(playRoot);
    await withApp(t, { screen, home }, async ({ driver, server }) => {
      await openLastUsed(driver);
      await waitForEditor(driver);
      await dropBackdrop(driver);
      await waitForCopy(home);
      await killApp(server);
    });
    await withApp(t, { screen, home }, async ({ driver }) => {
      await openLastUsed(driver);
      // "Restore" has the focus; "Discard" is the next button.
      await answer(RESTORE_TITLE, 'Tab', 'space');
      await waitForEditor(driver);
      assert.equal(await textOf(driver, '.summary-strip__dirty'), null);
      assert.equal(await backdropPlaced(driver), false);
      assert.deepEqual(keptCopies(home), []);
    });
  });
});

/** Drops "backdrop.jpg" `times` times, at places apart, and waits for each new node. */
async function dropBackdrops(driver, times) {
  for (let n = 0; n < times; n++) {
    const before = await countOf(driver, '.react-flow__node');
    await run(
      driver,
      `const dataTransfer = new DataTransfer();
       dataTransfer.setData('application/narvi-item', JSON.stringify({ relativePath: 'images/backdrop.jpg', kind: 'image' }));
       const pane = document.querySelector('.react-flow__pane');
       const box = pane.getBoundingClientRect();
       const point = { clientX: box.left + 30 + 50 * arguments[0], clientY: box.top + box.height - 40 };
       for (const type of ['dragenter', 'dragover', 'drop'])
         pane.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...point }));`,
      n,
    );
    await waitFor(
      async () => (await countOf(driver, '.react-flow__node')) === before + 1,
      10_000,
      'the drop added no node',
    );
  }
}

/** The copies' files with the time each was last written. */
const copyTimes = (home) => {
  const folder = path.join(home.state, 'org.narvi.Author', 'unsaved');
  return keptCopies(home)
    .filter((name) => name.endsWith('.copy'))
    .map((name) => fs.statSync(path.join(folder, name)).mtimeMs);
};

/** Waits until a copy is written after `since` (a time of the file system's clock, in ms). */
async function waitForCopyAfter(home, since) {
  await waitFor(() => copyTimes(home).some((time) => time > since), 15_000, 'no copy was written after the edit');
}

describe('two windows on one play-root', () => {
  test(
    "each keeps its own copy; a live window's copy is never offered; after both are killed the newest is offered and the other stays",
    TEST_DEADLINE,
    async (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      const onDisk = fs.readFileSync(path.join(playRoot, 'playlist.nvl'));
      const launched = [];
      try {
        const first = await launchApp({ display: screen.display, home });
        launched.push(first);
        await openLastUsed(first.driver);
        await waitForEditor(first.driver);
        const items = await countOf(first.driver, '.react-flow__node');
        await dropBackdrops(first.driver, 1);
        await waitForCopy(home);

        // The second window opens while the first is alive: nothing is offered to it.
        const second = await launchApp({ display: screen.display, home });
        launched.push(second);
        await openLastUsed(second.driver);
        await waitForEditor(second.driver);
        assert.deepEqual(await screen.windowsTitled(RESTORE_TITLE), [], "the first window's copy was offered");
        assert.equal(await countOf(second.driver, '.react-flow__node'), items);
        await dropBackdrops(second.driver, 2);
        await waitFor(() => copyTimes(home).length === 2, 15_000, 'the second window kept no copy of its own');

        // The first window's edits go on and are the newest when both are killed, the first one first.
        const before = Math.max(...copyTimes(home));
        await dropBackdrops(first.driver, 2);
        await waitForCopyAfter(home, before);
        assert.ok(await killApp(first.server), 'the first app did not die');
        assert.ok(await killApp(second.server), 'the second app did not die');
        assert.equal(copyTimes(home).length, 2, 'a copy was lost');
        assert.deepEqual(fs.readFileSync(path.join(playRoot, 'playlist.nvl')), onDisk);

        // The next opening offers the newest: the first window's three drops.
        const third = await launchApp({ display: screen.display, home });
        launched.push(third);
        await openLastUsed(third.driver);
        await answer(RESTORE_TITLE, 'Return');
        await assertRestored(third.driver);
        assert.equal(await countOf(third.driver, '.react-flow__node'), items + 3);
        await saveAndWaitForToast(third.driver);
        assert.equal(copyTimes(home).length, 1, "the save took the other window's copy too, or none");

        // The second window's copy was not lost: the opening after the save offers it.
        const fourth = await launchApp({ display: screen.display, home });
        launched.push(fourth);
        await openLastUsed(fourth.driver);
        await answer(RESTORE_TITLE, 'Return');
        await waitForEditor(fourth.driver);
        assert.equal(await textOf(fourth.driver, '.summary-strip__dirty'), '● unsaved');
        assert.equal(await countOf(fourth.driver, '.react-flow__node'), items + 2);
      } catch (error) {
        for (const app of launched)
          await saveEvidence(`${t.fullName ?? t.name}-${app.index}`, { driver: app.driver, screen, log: app.log() });
        throw error;
      } finally {
        for (const app of launched) await app.close();
      }
    },
  );
});

describe("saving over another program's change", () => {
  test(
    "File › Save asks when playlist.nvl changed on disk: Cancel keeps their bytes and the edits, Overwrite writes the editor's",
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      const file = path.join(playRoot, 'playlist.nvl');
      return withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        await dropBackdrop(driver);
        // Another program changes one byte: the same size, within the same second.
        const theirs = Buffer.from(fs.readFileSync(file));
        const at = theirs.indexOf('"intro"');
        theirs[at + 1] = 'I'.charCodeAt(0);
        fs.writeFileSync(file, theirs);

        await fileMenu(driver, 'Save');
        await screen.findWindow(CHANGED_TITLE);
        await answer(CHANGED_TITLE, 'Return'); // "Cancel", the default
        assert.deepEqual(fs.readFileSync(file), theirs, 'Cancel wrote over their change');
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
        assert.equal(await textOf(driver, '.editor-shell__toast'), null);

        await fileMenu(driver, 'Save');
        await answer(CHANGED_TITLE, 'Tab', 'space'); // "Overwrite"
        await waitFor(
          async () => (await textOf(driver, '.editor-shell__toast')) === 'Saved',
          15_000,
          'no "Saved" toast',
        );
        const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
        assert.equal(saved.play_start, 'intro');
        assert.ok(saved.playlist.some((item) => item.id === 'backdrop.jpg'));
        assert.equal(await textOf(driver, '.summary-strip__dirty'), null);
        assert.deepEqual(keptCopies(home), []);

        // From then on the file is the editor's own: the next save asks nothing.
        await dropBackdrop(driver);
        await saveAndWaitForToast(driver);
        assert.deepEqual(await otherWindows(), []);
      });
    },
  );

  test('a plain save asks nothing and writes the edit', TEST_DEADLINE, (t) => {
    const playRoot = demoCopy();
    const home = homeRemembering(playRoot);
    return withApp(t, { screen, home }, async ({ driver }) => {
      await openLastUsed(driver);
      await waitForEditor(driver);
      await dropBackdrop(driver);
      await saveRemovesCopy(driver, home, playRoot);
      assert.equal(await textOf(driver, '.summary-strip__dirty'), null);
    });
  });
});

// The edges of a copy's life: a Discard whose file then cannot be read, and copies that cannot be
// written for a while.
describe('copies at the edges', () => {
  const UNKEPT = 'Unsaved changes are not being kept: ';

  test(
    'Discard with a playlist.nvl another program made unreadable: the error shows, the copy stays and is offered again',
    TEST_DEADLINE,
    async (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      const file = path.join(playRoot, 'playlist.nvl');
      await withApp(t, { screen, home }, async ({ driver, server }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        await dropBackdrop(driver);
        await waitForCopy(home);
        await killApp(server);
      });
      const copies = keptCopies(home);
      // Another program leaves playlist.nvl half merged.
      const unreadable = Buffer.from('{\n  play_start: "intro",\n<<<<<<< ours\n');
      fs.writeFileSync(file, unreadable);

      await withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await answer(RESTORE_TITLE, 'Tab', 'space'); // "Discard"
        await waitForElement(driver, '.play-root-picker__error');
        assert.match(await textOf(driver, '.play-root-picker__error p'), /^playlist\.nvl can't be read: /);
        assert.equal(await countOf(driver, '.editor-shell'), 0);
        await saveScreenshot(driver, 'unsaved-discard-unreadable');
        assert.deepEqual(keptCopies(home), copies, 'the copy went although the file did not load');
        assert.deepEqual(fs.readFileSync(file), unreadable);
      });

      await withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await answer(RESTORE_TITLE, 'Return'); // "Restore"
        await assertRestored(driver);
      });
    },
  );

  test(
    'a copy that cannot be written is told in the summary strip with the reason, and the mark goes once a retry lands',
    TEST_DEADLINE,
    async (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      // The program's state folder turns into a plain file: nothing can be written below it, not
      // even by root.
      const stateFolder = path.join(home.state, 'org.narvi.Author');
      await withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        fs.rmSync(stateFolder, { recursive: true, force: true });
        fs.writeFileSync(stateFolder, 'not a folder');
        assert.equal(await textOf(driver, '.summary-strip__unkept'), null);

        await dropBackdrop(driver);
        const told = await waitFor(
          () => textOf(driver, '.summary-strip__unkept'),
          15_000,
          'the failed copy was not told in the summary strip',
        );
        assert.ok(told.startsWith(UNKEPT) && told.length > UNKEPT.length, `told: ${told}`);
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
        await saveScreenshot(driver, 'unsaved-not-kept');

        // Mended: the next retry, at most ten seconds on, writes the copy and the mark goes.
        fs.rmSync(stateFolder);
        await waitFor(
          async () => (await textOf(driver, '.summary-strip__unkept')) === null,
          25_000,
          'the mark stayed after the state folder was mended',
        );
        assert.ok(
          keptCopies(home).some((name) => name.endsWith('.copy')),
          'the mark went without a copy',
        );
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
      });
    },
  );

  /** Records the texts of the page's messages and questions from now on, as the bridge carries them. */
  const recordMessages = (driver) =>
    run(
      driver,
      `window.__messages = [];
       document.addEventListener('narvi-bridge-call', (event) => {
         const call = JSON.parse(event.detail);
         if (call.name === 'message') window.__messages.push(call.args);
       });`,
    );
  const recordedMessages = (driver) => run(driver, 'return window.__messages');

  test(
    'File › Save with playlist.nvl removed by another program says so and offers to write it again',
    TEST_DEADLINE,
    (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      const file = path.join(playRoot, 'playlist.nvl');
      return withApp(t, { screen, home }, async ({ driver }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        await dropBackdrop(driver);
        fs.rmSync(file);
        await recordMessages(driver);

        await fileMenu(driver, 'Save');
        await answer(REMOVED_TITLE, 'Return'); // "Cancel", the default
        assert.equal(fs.existsSync(file), false, 'Cancel wrote the file');
        assert.equal(await textOf(driver, '.summary-strip__dirty'), '● unsaved');
        assert.deepEqual(
          (await recordedMessages(driver)).map((message) => [message.title, message.text]),
          [
            [
              REMOVED_TITLE,
              'playlist.nvl was removed by another program since it was opened or last saved here. ' +
                "Write the editor's playlist to it again?",
            ],
          ],
        );

        await fileMenu(driver, 'Save');
        await answer(REMOVED_TITLE, 'Tab', 'space'); // "Write"
        await waitFor(
          async () => (await textOf(driver, '.editor-shell__toast')) === 'Saved',
          15_000,
          'no "Saved" toast',
        );
        const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
        assert.ok(saved.playlist.some((item) => item.id === 'backdrop.jpg'));
        assert.equal(await textOf(driver, '.summary-strip__dirty'), null);
      });
    },
  );

  // Needs the backend that reports a removed playlist.nvl with the copy (`fileRemoved`).
  test(
    'a copy whose playlist.nvl was removed since is offered with words that say it was removed',
    TEST_DEADLINE,
    async (t) => {
      const playRoot = demoCopy();
      const home = homeRemembering(playRoot);
      await withApp(t, { screen, home }, async ({ driver, server }) => {
        await openLastUsed(driver);
        await waitForEditor(driver);
        await dropBackdrop(driver);
        await waitForCopy(home);
        await killApp(server);
      });
      fs.rmSync(path.join(playRoot, 'playlist.nvl'));
      await withApp(t, { screen, home }, async ({ driver }) => {
        await waitForElement(driver, '.play-root-picker__secondary-btn');
        await recordMessages(driver);
        await openLastUsed(driver);
        await screen.findWindow(RESTORE_TITLE);
        const [question] = await recordedMessages(driver);
        assert.equal(question.title, RESTORE_TITLE);
        assert.match(question.text, /playlist\.nvl has been removed since the editing began\./);
        assert.doesNotMatch(question.text, /changed/);
        await answer(RESTORE_TITLE, 'Return'); // "Restore"
        await assertRestored(driver);
      });
    },
  );
});
