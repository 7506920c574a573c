// The rehearsal in the real window: a small show of pictures played from its start (a timeout
// moving on, a time trigger, a trigger button's jump, a byte with no trigger, a loop, pause and
// resume, a cue by a click on a node, Stop bringing the inspector back), and a real video of the
// demo play-root playing from the backend's media route.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  By,
  DRAWING_MODES,
  openLastUsedPlayRoot,
  callBridge,
  homeRemembering,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  repoRoot,
  saveScreenshot,
  sharedScreen,
  textOf,
  waitFor,
  waitForElement,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 180_000 };
const screen = sharedScreen();
const run = (driver, script, ...args) => driver.executeScript(script, ...args);

/** Chooses an entry of the View menu. */
async function viewMenu(driver, entry) {
  await (await driver.findElement(By.xpath("//button[contains(@class,'menu-bar__label') and text()='View']"))).click();
  const item = await driver.findElement(
    By.xpath(`//button[contains(@class,'menu-bar__dropdown-item') and text()='${entry}']`),
  );
  return item;
}

/** The log's texts without their times. */
const logTexts = (driver) =>
  run(
    driver,
    `return [...document.querySelectorAll('.rehearsal-panel__entry')]
       .map((e) => e.textContent.replace(/^\\d+:\\d\\d\\.\\d /, ''));`,
  );

async function waitForLog(driver, text, deadline = 10_000) {
  await waitFor(
    async () => (await logTexts(driver)).includes(text),
    deadline,
    async () => `the log never said "${text}": ${JSON.stringify(await logTexts(driver))}`,
  );
}

/** The ids of the nodes ringed as playing. */
const playingIds = (driver) =>
  run(
    driver,
    "return [...document.querySelectorAll('.canvas-node--playing')].map((n) => n.closest('.react-flow__node').dataset.id)",
  );

async function waitForPlaying(driver, id) {
  await waitFor(
    async () => JSON.stringify(await playingIds(driver)) === JSON.stringify([id]),
    10_000,
    async () => `${id} is not ringed as playing: ${JSON.stringify(await playingIds(driver))}`,
  );
  assert.equal(await textOf(driver, '.rehearsal-panel__item'), id);
}

const button = (driver, css) => driver.findElement(By.css(css));

describe('the rehearsal', () => {
  for (const [mode, env] of DRAWING_MODES)
    test(
      `plays a show of pictures as its file describes it, with the serial line in the user’s hands (${mode})`,
      TEST_DEADLINE,
      (t) => {
        const picture = pngBytes(64, 36);
        const playRoot = makePlayRoot({
          'images/a.png': picture,
          'images/b.png': picture,
          'images/c.png': picture,
          // A play-root holds a video at least.
          'videos/unused.mp4': 'v',
          'playlist.nvl': JSON.stringify({
            play_start: 'a',
            media_path: '.',
            playlist: [
              {
                type: 'image',
                id: 'a',
                file: 'images/a.png',
                timeout: 1,
                next: 'b',
                on_start_send: 16,
                serial_triggers: [],
                time_triggers: [{ elapsed_ms: 300, send: 5 }],
              },
              {
                type: 'image',
                id: 'b',
                file: 'images/b.png',
                timeout: 600,
                on_end_send: 3,
                serial_triggers: [
                  { receive: 65, jump_to: 'c' },
                  { receive: 65, jump_to: 'a' },
                ],
                time_triggers: [],
              },
              { type: 'image', id: 'c', file: 'images/c.png', timeout: 1, serial_triggers: [], time_triggers: [] },
            ],
          }),
        });
        return withApp(t, { screen, home: homeRemembering(playRoot), env }, async ({ driver }) => {
          await openLastUsedPlayRoot(driver, { withNode: true });
          const entry = await viewMenu(driver, 'Rehearse from selected item');
          assert.equal(await entry.getAttribute('disabled'), 'true');
          assert.equal(await entry.getAttribute('title'), 'Select an item first');
          await (await driver.findElement(By.xpath("//button[text()='Rehearse from start']"))).click();

          // The panel takes the inspector's place; the picture comes from the media scheme.
          await waitForElement(driver, '.rehearsal-panel');
          assert.equal(await run(driver, "return !!document.querySelector('.inspector-panel')"), false);
          await waitForPlaying(driver, 'a');
          assert.equal(
            await run(driver, "return document.querySelector('.rehearsal-panel__media img').getAttribute('src')"),
            `asset://localhost/${encodeURIComponent(`${playRoot}/images/a.png`)}`,
          );
          assert.deepEqual((await logTexts(driver)).slice(0, 2), ['start a', 'send 16 (0x10) on start']);

          // The time trigger, then the timeout moving to next.
          await waitForLog(driver, 'next → b');
          assert.deepEqual((await logTexts(driver)).slice(0, 4), [
            'start a',
            'send 16 (0x10) on start',
            'send 5 (0x05) at 300 ms',
            'next → b',
          ]);
          await waitForPlaying(driver, 'b');
          assert.match(await textOf(driver, '.rehearsal-panel__clock'), /^\d+\.\d s of 600\.0 s$/);
          // A screenshot waits for a composited frame, which never comes without composition.
          if (!env.WEBKIT_DISABLE_COMPOSITING_MODE) await saveScreenshot(driver, 'rehearsal-panel');

          // The trigger buttons: the second 65 can never fire.
          assert.deepEqual(
            await run(
              driver,
              `return [...document.querySelectorAll('.rehearsal-panel__trigger')].map((b) => [b.textContent, b.disabled]);`,
            ),
            [
              ['65 → c', false],
              ['65 → a', true],
            ],
          );
          // A byte without trigger.
          const field = await button(driver, '.rehearsal-panel__byte');
          await field.sendKeys('66');
          await (await button(driver, '.rehearsal-panel__receive')).click();
          await waitForLog(driver, 'receive 66 (0x42) — no trigger');
          assert.equal((await playingIds(driver))[0], 'b');

          // The trigger's jump: b's end byte, then c, which has no next and loops.
          await (await button(driver, '.rehearsal-panel__trigger')).click();
          await waitForLog(driver, 'receive 65 (0x41) → jump to c');
          await waitForPlaying(driver, 'c');
          await waitForLog(driver, 'loop c');
          const texts = await logTexts(driver);
          assert.deepEqual(texts.slice(texts.indexOf('receive 65 (0x41) → jump to c'), texts.indexOf('loop c') + 1), [
            'receive 65 (0x41) → jump to c',
            'send 3 (0x03) on end',
            'loop c',
          ]);

          // Pause holds the clock; Resume goes on.
          await (await button(driver, '.rehearsal-panel__pause')).click();
          await waitForLog(driver, 'pause');
          assert.equal(await textOf(driver, '.rehearsal-panel__pause'), 'Resume');
          const held = await textOf(driver, '.rehearsal-panel__clock');
          await driver.sleep(1500);
          assert.equal(await textOf(driver, '.rehearsal-panel__clock'), held);
          const loops = (await logTexts(driver)).filter((text) => text === 'loop c').length;
          await (await button(driver, '.rehearsal-panel__pause')).click();
          await waitForLog(driver, 'resume');
          await waitFor(
            async () => (await logTexts(driver)).filter((text) => text === 'loop c').length > loops,
            10_000,
            'c did not loop again after Resume',
          );

          // A click on a node cues it (paused, so it stays there until Stop).
          await (await button(driver, '.rehearsal-panel__pause')).click();
          const nodeA = await driver.findElement(By.css('.react-flow__node[data-id="a"] .canvas-node'));
          await nodeA.click();
          await waitForLog(driver, 'cue a');
          await waitForPlaying(driver, 'a');
          assert.equal((await logTexts(driver)).at(-1), 'send 16 (0x10) on start');

          // Stop: the inspector is back with the last item played selected.
          await (await button(driver, '.rehearsal-panel__stop')).click();
          await waitForElement(driver, '.inspector-panel');
          assert.equal(await run(driver, "return !!document.querySelector('.rehearsal-panel')"), false);
          assert.deepEqual(await playingIds(driver), []);
          assert.equal(
            await run(
              driver,
              "return document.querySelector('.canvas-node--selected').closest('.react-flow__node').dataset.id",
            ),
            'a',
          );
          assert.equal(await textOf(driver, '.inspector-panel .inspector-readonly'), 'a');
        });
      },
    );

  // Needs the backend's media route (the host service get_media_route); skipped, saying so, in an
  // app that answers it is not found.
  test('plays a real video of the demo play-root to its end, then moves to next', TEST_DEADLINE, (t) => {
    const playRoot = path.join(makeTempDir('narvi-e2e-demo-'), 'play-root');
    fs.cpSync(path.join(repoRoot, 'demo/play-root'), playRoot, { recursive: true });
    return withApp(t, { screen, home: homeRemembering(playRoot) }, async ({ driver }) => {
      const route = await callBridge(driver, 'host', 'get_media_route');
      if (!route.ok && /not found/.test(route.json)) {
        t.skip(`this app has no media route: ${route.json}`);
        return;
      }
      assert.ok(route.ok, `get_media_route failed: ${route.json}`);
      await openLastUsedPlayRoot(driver, { withNode: true });
      await (await viewMenu(driver, 'Rehearse from start')).click();
      await waitForPlaying(driver, 'intro');
      const video = () =>
        run(
          driver,
          `const v = document.querySelector('.rehearsal-panel__media video');
           return v && { src: v.src, time: v.currentTime, volume: v.volume, muted: v.muted,
                         error: document.querySelector('.rehearsal-panel__media-error')?.textContent ?? null };`,
        );
      const first = await waitFor(
        async () => {
          const now = await video();
          assert.equal(now?.error ?? null, null);
          return now && now.time > 0.2 && now;
        },
        15_000,
        async () => `the video did not play: ${JSON.stringify(await video())}`,
      );
      assert.ok(first.src.startsWith(JSON.parse(route.json).base), first.src);
      // The engine keeps the volume as a float.
      assert.ok(Math.abs(first.volume - 0.8) < 1e-6 && !first.muted, JSON.stringify(first));
      await waitFor(
        async () => ((await video())?.time ?? 0) > first.time,
        10_000,
        'the video’s currentTime did not advance',
      );
      await waitForLog(driver, 'send 16 (0x10) at 1500 ms', 20_000);
      await waitForLog(driver, 'next → menu', 30_000);
      await waitForPlaying(driver, 'menu');
    });
  });
});
