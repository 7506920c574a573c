// The media route in the real app: the page's video elements play play-root files from it (which
// they cannot from the asset scheme), and it answers nobody else.
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  callBridge,
  DRAWING_MODES,
  homeRemembering,
  openLastUsedPlayRoot,
  repoRoot,
  sharedScreen,
  withApp,
} from './harness.mjs';

const DEMO = path.join(repoRoot, 'demo/play-root');
const TEST_DEADLINE = { timeout: 120_000 };

const screen = sharedScreen();

async function mediaRouteBase(driver) {
  const reply = await callBridge(driver, 'host', 'get_media_route');
  assert.ok(reply.ok, `get_media_route failed: ${reply.json}`);
  const { base } = JSON.parse(reply.json);
  assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/$/);
  return base;
}

// What the page's routedMediaUrl makes.
const routed = (base, playRoot, file) => base + encodeURIComponent(`${playRoot}/${file}`);

/**
 * Plays `url` in a muted video element of the page until it ends, fails or `limitMs` pass, and
 * reports the element's clock as sampled at every frame the page drew.
 */
function playInPage(driver, url, limitMs) {
  return driver.executeAsyncScript(
    `const [url, limitMs, done] = arguments;
     const video = document.createElement('video');
     video.muted = true;
     video.style.cssText = 'position:fixed;right:0;bottom:0;width:160px;height:90px';
     const times = [];
     let finished = false;
     const finish = (how) => {
       if (finished) return;
       finished = true;
       const error = video.error ? { code: video.error.code, message: video.error.message } : null;
       const result = { how, error, duration: video.duration, times, ended: video.ended };
       video.remove();
       done(result);
     };
     const sample = () => {
       if (finished) return;
       times.push(video.currentTime);
       requestAnimationFrame(sample);
     };
     video.addEventListener('ended', () => finish('ended'));
     video.addEventListener('error', () => finish('error'));
     setTimeout(() => finish('timeout'), limitMs);
     video.src = url;
     document.body.append(video);
     video.play().catch(() => {});
     requestAnimationFrame(sample);`,
    url,
    limitMs,
  );
}

/** A plain GET from this process, outside the app, with the Host header of its choosing. */
function get(url, host) {
  const { hostname, port, pathname } = new URL(url);
  return new Promise((resolve, reject) => {
    const request = http.request(
      { hostname, port, path: pathname, headers: host ? { Host: host } : {} },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
      },
    );
    request.on('error', reject);
    request.end();
  });
}

describe('media route', () => {
  for (const [mode, env] of DRAWING_MODES) {
    test(`the demo's intro video plays from the route to its end (${mode})`, TEST_DEADLINE, (t) =>
      withApp(t, { screen, home: homeRemembering(DEMO), env }, async ({ driver }) => {
        await openLastUsedPlayRoot(driver);
        const base = await mediaRouteBase(driver);
        assert.equal(await mediaRouteBase(driver), base, 'one route while the app runs');

        const played = await playInPage(driver, routed(base, DEMO, 'videos/intro.mp4'), 25_000);
        assert.equal(played.how, 'ended', JSON.stringify({ ...played, times: played.times.length }));
        assert.equal(played.error, null);
        assert.ok(Math.abs(played.duration - 3) < 0.1, `duration ${played.duration}`);
        // The clock moved through the video frame by frame, never back.
        const moving = played.times.filter((time, i) => i > 0 && time > played.times[i - 1]);
        assert.ok(moving.length >= 10, `the clock moved at ${moving.length} frames`);
        assert.ok(
          played.times.every((time, i) => i === 0 || time >= played.times[i - 1]),
          'the clock went back',
        );
        assert.ok(Math.max(...played.times) > 2, `the clock reached ${Math.max(...played.times)} s`);
      }),
    );
  }

  test('files outside the scope do not play, and the route answers nobody without its secret', TEST_DEADLINE, (t) =>
    withApp(t, { screen, home: homeRemembering(DEMO) }, async ({ driver }) => {
      await openLastUsedPlayRoot(driver);
      const base = await mediaRouteBase(driver);
      const intro = routed(base, DEMO, 'videos/intro.mp4');

      const outside = await playInPage(driver, routed(base, repoRoot, 'README.md'), 15_000);
      assert.equal(outside.how, 'error', JSON.stringify(outside));

      const { host } = new URL(base);
      const wrongSecret = intro.replace(/\/[0-9a-f]{64}\//, `/${'0'.repeat(64)}/`);
      const cases = [
        ['the secret holder', intro, undefined, 200],
        ['a wrong secret', wrongSecret, undefined, 404],
        ['no secret', `http://${host}/${encodeURIComponent(`${DEMO}/videos/intro.mp4`)}`, undefined, 404],
        ['another host name', intro, `localhost:${new URL(base).port}`, 403],
        ['outside the scope', routed(base, repoRoot, 'README.md'), undefined, 403],
      ];
      for (const [what, url, hostHeader, status] of cases) {
        const answer = await get(url, hostHeader);
        assert.equal(answer.status, status, what);
        if (status !== 200) assert.equal(answer.body.length, 0, `${what}: a body came back`);
      }
    }),
  );
});
