// The play-root services as the page meets them: media URLs of the asset scheme (registration,
// links, hidden files, byte ranges) and the two native choosers driven like a user would.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  callBridge,
  makeHome,
  makePlayRoot,
  makeTempDir,
  pngBytes,
  sharedScreen,
  WINDOW_TITLE,
  withApp,
} from './harness.mjs';

const TEST_DEADLINE = { timeout: 120_000 };

const screen = sharedScreen();

// The page's form of a media URL: the joined path encoded as one URI component.
const mediaUrl = (playRoot, relativePath) => `asset://localhost/${encodeURIComponent(`${playRoot}/${relativePath}`)}`;

function loadImage(driver, url) {
  return driver.executeAsyncScript(
    `const [url, done] = arguments;
     const image = new Image();
     image.onload = () => done({ loaded: true, width: image.naturalWidth, height: image.naturalHeight });
     image.onerror = () => done({ loaded: false });
     image.src = url;`,
    url,
  );
}

async function fetchFromPage(driver, url, range) {
  const answer = await driver.executeAsyncScript(
    `const [url, range, done] = arguments;
     fetch(url, range ? { headers: { Range: range } } : {}).then(
       async (response) => done({
         status: response.status,
         contentType: response.headers.get('content-type'),
         contentRange: response.headers.get('content-range'),
         bytes: Array.from(new Uint8Array(await response.arrayBuffer())),
       }),
       (error) => done({ error: String(error) }));`,
    url,
    range ?? null,
  );
  if (answer.error) throw new Error(`fetch ${url} (${range}): ${answer.error}`);
  return { ...answer, bytes: Buffer.from(answer.bytes) };
}

/** The parts of a multipart/byteranges body: each part's headers and bytes. */
function multipartParts(contentType, body) {
  const boundary = /boundary=("?)([^";]+)\1/.exec(contentType)?.[2];
  assert.ok(boundary, `no boundary in ${contentType}`);
  const text = body.toString('latin1');
  const sections = text.split(`--${boundary}`);
  assert.equal(sections.at(-1).replace(/\r\n$/, ''), '--', 'the body does not end with the closing boundary');
  return sections.slice(1, -1).map((section) => {
    const split = section.indexOf('\r\n\r\n');
    const headers = Object.fromEntries(
      section
        .slice(0, split)
        .split('\r\n')
        .filter(Boolean)
        .map((line) => {
          const colon = line.indexOf(':');
          return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
        }),
    );
    const content = section.slice(split + 4).replace(/\r\n$/, '');
    return { contentRange: headers['content-range'], bytes: Buffer.from(content, 'latin1') };
  });
}

describe('media access', () => {
  test(
    'play-root files load only after registration, through the linked and the real path; hidden ones never',
    TEST_DEADLINE,
    (t) => {
      // A path with characters that must be encoded in the URL.
      const root = makePlayRoot(
        {
          'videos/a.mp4': 'v',
          'images/b.png': pngBytes(3, 2),
          'images/.hidden.png': pngBytes(3, 2),
          '.cache/c.png': pngBytes(3, 2),
        },
        'narvi-e2e-root #1 100% Ähre-',
      );
      const link = path.join(makeTempDir('narvi-e2e-link-'), 'show link');
      fs.symlinkSync(root, link);
      return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
        assert.deepEqual(await loadImage(driver, mediaUrl(root, 'images/b.png')), { loaded: false });
        assert.deepEqual(await loadImage(driver, mediaUrl(link, 'images/b.png')), { loaded: false });

        assert.deepEqual(await callBridge(driver, 'command', 'register_play_root_asset_scope', { path: link }), {
          ok: true,
          json: 'null',
        });
        const image = { loaded: true, width: 3, height: 2 };
        assert.deepEqual(await loadImage(driver, mediaUrl(link, 'images/b.png')), image);
        assert.deepEqual(await loadImage(driver, mediaUrl(root, 'images/b.png')), image);

        assert.deepEqual(await loadImage(driver, mediaUrl(root, 'images/.hidden.png')), { loaded: false });
        assert.deepEqual(await loadImage(driver, mediaUrl(link, '.cache/c.png')), { loaded: false });
      });
    },
  );

  test('fetch() gets whole files and single, suffix and multiple byte ranges', TEST_DEADLINE, (t) => {
    const data = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7 + 3) % 256));
    const root = makePlayRoot({ 'videos/clip.mp4': data, 'images/b.png': pngBytes(1, 1) });
    const url = mediaUrl(root, 'videos/clip.mp4');
    return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
      assert.equal((await fetchFromPage(driver, url)).status, 403);
      await callBridge(driver, 'command', 'register_play_root_asset_scope', { path: root });

      const whole = await fetchFromPage(driver, url);
      assert.deepEqual(
        { status: whole.status, contentType: whole.contentType, contentRange: whole.contentRange },
        { status: 200, contentType: 'video/mp4', contentRange: null },
      );
      assert.ok(whole.bytes.equals(data), 'the whole file');

      const single = await fetchFromPage(driver, url, 'bytes=10-19');
      assert.deepEqual(
        { status: single.status, contentRange: single.contentRange, bytes: [...single.bytes] },
        { status: 206, contentRange: 'bytes 10-19/1000', bytes: [...data.subarray(10, 20)] },
      );

      const suffix = await fetchFromPage(driver, url, 'bytes=-5');
      assert.deepEqual(
        { status: suffix.status, contentRange: suffix.contentRange, bytes: [...suffix.bytes] },
        { status: 206, contentRange: 'bytes 995-999/1000', bytes: [...data.subarray(995)] },
      );

      const multiple = await fetchFromPage(driver, url, 'bytes=0-4,500-509');
      assert.equal(multiple.status, 206);
      assert.match(multiple.contentType, /^multipart\/byteranges;\s*boundary=/);
      assert.deepEqual(
        multipartParts(multiple.contentType, multiple.bytes).map((part) => ({ ...part, bytes: [...part.bytes] })),
        [
          { contentRange: 'bytes 0-4/1000', bytes: [...data.subarray(0, 5)] },
          { contentRange: 'bytes 500-509/1000', bytes: [...data.subarray(500, 510)] },
        ],
      );

      const outside = await fetchFromPage(driver, url, 'bytes=1000-1100');
      assert.deepEqual(
        { status: outside.status, contentRange: outside.contentRange },
        {
          status: 416,
          contentRange: 'bytes */1000',
        },
      );
    });
  });
});

describe('native choosers', () => {
  test(
    'answer what the user picks, null when cancelled, and refuse a file below the media folder',
    TEST_DEADLINE,
    (t) => {
      // Typed into the chooser by xdotool, so ASCII only.
      const root = makePlayRoot(
        { 'videos/new.mp4': 'v', 'videos/old/deep.mp4': 'v', 'images/b.png': pngBytes(1, 1) },
        'narvi-e2e-pick #1 100% -',
      );
      return withApp(t, { screen, home: makeHome() }, async ({ driver }) => {
        const mainId = await screen.findWindow(WINDOW_TITLE);
        const assertNoDialogOpen = async () =>
          assert.deepEqual(await screen.openNativeDialogs([mainId]), [], 'a native window is still open');

        await t.test('folder chooser: the chosen folder', async () => {
          const reply = callBridge(driver, 'command', 'pick_play_root_folder');
          await screen.choosePath('Select Folder', `${root}/`);
          assert.deepEqual(await reply, { ok: true, json: JSON.stringify(root) });
          await assertNoDialogOpen();
        });

        await t.test('folder chooser: cancelled', async () => {
          const reply = callBridge(driver, 'command', 'pick_play_root_folder');
          await screen.cancelChooser('Select Folder');
          assert.deepEqual(await reply, { ok: true, json: 'null' });
          await assertNoDialogOpen();
        });

        const relink = () => callBridge(driver, 'command', 'pick_relink_file', { playRoot: root, subfolder: 'videos' });

        // Names typed without a folder are taken from the folder the chooser starts in.
        await t.test('relink chooser: a file of the media folder', async () => {
          const reply = relink();
          await screen.choosePath('Locate file', 'new.mp4');
          assert.deepEqual(await reply, { ok: true, json: '"videos/new.mp4"' });
          await assertNoDialogOpen();
        });

        await t.test('relink chooser: a file in a subfolder', async () => {
          const reply = relink();
          await screen.choosePath('Locate file', 'old/deep.mp4');
          assert.deepEqual(await reply, { ok: false, json: '"Selected file must be directly inside videos/"' });
          await assertNoDialogOpen();
        });

        await t.test('relink chooser: cancelled', async () => {
          const reply = relink();
          await screen.cancelChooser('Locate file');
          assert.deepEqual(await reply, { ok: true, json: 'null' });
          await assertNoDialogOpen();
        });
      });
    },
  );
});
