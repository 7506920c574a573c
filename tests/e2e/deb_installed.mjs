// The Debian package, installed into the machine by scripts/deb-check.sh (which also removes it
// again): its files pass the desktop's checks and the installed narvi-author opens the demo
// play-root. Not part of scripts/e2e.sh, since it needs the package installed first.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, callBridge, makeHome, pollUntil, repoRoot, sharedScreen, waitForElement, withApp } from './harness.mjs';
import { installedFileProblems, windowIdentity } from './installed.mjs';

const binary = process.env.NARVI_INSTALLED_APP ?? '/usr/bin/narvi-author';
const prefix = path.dirname(path.dirname(binary));
const demo = path.join(repoRoot, 'demo/play-root');

const screen = sharedScreen();

describe(`the package installed in ${prefix}`, () => {
  test('its launcher entry, metadata, icons and manual page pass their checks', () => {
    assert.deepEqual(installedFileProblems(prefix), []);
  });

  test('the installed narvi-author opens the demo play-root', { timeout: 180_000 }, (t) => {
    const home = makeHome();
    return withApp(t, { screen, home, binary, cwd: home.home }, async ({ driver }) => {
      await waitForElement(driver, '.play-root-picker__card');
      const [window] = await screen.visibleWindows();
      assert.deepEqual((await windowIdentity(screen.display, window)).wmClass, ['narvi-author', 'narvi-author']);

      await driver.findElement(By.css('.play-root-picker__choose-btn')).click();
      await screen.choosePath('Select Folder', `${demo}/`);
      // The picker gives way to the editor with the demo's five items on the canvas.
      const shown = await pollUntil(
        () =>
          driver.executeScript(
            `return !document.querySelector('.play-root-picker__card') &&
               document.querySelector('.editor-shell') !== null &&
               document.querySelectorAll('.canvas-node').length === 5;`,
          ),
        30_000,
        100,
      );
      assert.ok(
        shown,
        `the demo play-root is not shown; page: ${await driver.executeScript("return document.getElementById('root').innerText")}`,
      );
      const last = await callBridge(driver, 'command', 'get_last_play_root');
      assert.deepEqual(last, { ok: true, json: JSON.stringify(demo) });
    });
  });
});
