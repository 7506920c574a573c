// What the benchmarks that drive the app's page share: the median of a run's figures, how a
// figure is printed, how long one page script may take, the functions the page scripts use
// to wait for a painted frame or for a condition of the page, and play-roots of many files.
import fs from 'node:fs';
import path from 'node:path';
import { makeTempDir } from '../tests/e2e/harness.mjs';

export const SCRIPT_DEADLINE_MS = 120_000;

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export const fmt = (ms) => `${ms.toFixed(1).padStart(8)} ms`;

/**
 * Page-side source: `afterPaint()` resolves after the next frame is drawn, `waitFor(check)` once
 * `check()` holds, and `clickOpen(times)` clicks "Open" on the picker's last-used play-root, notes
 * the time of the click in `times.click` and resolves at the second frame of the loading screen
 * (`times.handOver`), when the app root builds the editor.
 */
export const PAGE_WAITS = `
// The frame's callbacks run before it is drawn; a task queued from them runs after.
const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const waitFor = (check) => new Promise((resolve) => {
  if (check()) return resolve();
  const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); resolve(); } });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true });
});
const clickOpen = (times) => {
  const loading = waitFor(() => document.querySelector('.loading-screen')).then(() =>
    new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => { times.handOver = performance.now(); resolve(); }))));
  times.click = performance.now();
  document.querySelector('.play-root-picker__secondary-btn').click();
  return loading;
};`;

/**
 * A new play-root of `count` empty videos (`videos/clip-<n>.mp4`) and as many empty images
 * (`images/still-<n>.png`), `n` padded to `digits` digits; no playlist yet.
 */
export function writeMediaFolders(name, count, digits) {
  const root = makeTempDir(`narvi-bench-${name}-${count}-`);
  for (const folder of ['videos', 'images']) fs.mkdirSync(path.join(root, folder));
  for (let i = 0; i < count; i++) {
    const n = String(i).padStart(digits, '0');
    fs.writeFileSync(path.join(root, 'videos', `clip-${n}.mp4`), '');
    fs.writeFileSync(path.join(root, 'images', `still-${n}.png`), '');
  }
  return root;
}
