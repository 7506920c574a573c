// What the benchmarks that drive the app's page share: the median of a run's figures, how a
// figure is printed, the two drawing modes and how their figures are printed side by side against
// the goals, how long one page script may take, the functions the page scripts use to wait for a
// painted frame or for a condition of the page, and play-roots of many files.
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
 * The two ways the app's page is drawn. WebDriver runs the app composited, as a GPU draws it; the
 * app draws without composition where it finds no GPU render node, which is what most users of
 * virtual machines get, and WebKit's own variable gives that mode under WebDriver as long as
 * nothing takes a screenshot (which would wait for a composited frame forever). The same action
 * can take twice as long in one mode as in the other, so the interactive benchmarks time both.
 * NARVI_BENCH_MODES limits a run to some of them by key (`on`, `off`, comma-separated).
 */
export const DRAWING_MODES = [
  { key: 'on', name: 'composited', env: {} },
  { key: 'off', name: 'not composited', env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
];

export function drawingModes() {
  const wanted = process.env.NARVI_BENCH_MODES?.split(',').map((key) => key.trim());
  if (!wanted) return DRAWING_MODES;
  const modes = DRAWING_MODES.filter((mode) => wanted.includes(mode.key));
  if (modes.length !== wanted.length)
    throw new Error(
      `NARVI_BENCH_MODES=${process.env.NARVI_BENCH_MODES}: the modes are ${DRAWING_MODES.map((m) => m.key)}`,
    );
  return modes;
}

const LABEL_WIDTH = 48;
const CELL_WIDTH = 34;

/**
 * Prints figures of several columns (the drawing modes, or cache models) side by side, one line
 * per row, and answers how many rows missed their goal. A row is a heading (`{ heading }`) or
 * `{ label, values, bases, goal }`: a figure in ms per column; optionally, per column, the figure
 * of the same measure at the baseline, which the value is printed against (×); and optionally a
 * goal in ms that each column's median must meet: each cell then shows its ratio to the goal, and
 * the line ends with whether every column met it.
 */
export function printSideBySide(columns, rows) {
  console.log(`${''.padEnd(LABEL_WIDTH)} ${columns.map((name) => name.padEnd(CELL_WIDTH)).join('')}`);
  let missed = 0;
  for (const row of rows) {
    if (row.heading !== undefined) {
      console.log(row.heading);
      continue;
    }
    const cells = row.values.map((value, i) => {
      let cell = fmt(value);
      if (row.bases) cell += ` ×${(value / row.bases[i]).toFixed(2)}`;
      if (row.goal !== undefined) cell += `, ${(value / row.goal).toFixed(2)} of goal`;
      return cell.padEnd(CELL_WIDTH);
    });
    let verdict = '';
    if (row.goal !== undefined) {
      const failing = columns.filter((_, i) => !(row.values[i] <= row.goal));
      if (failing.length) missed++;
      verdict = `goal ≤ ${row.goal} ms: ${failing.length ? `MISSED (${failing.join(', ')})` : 'met'}`;
    }
    console.log(`${row.label.padEnd(LABEL_WIDTH)} ${cells.join('')}${verdict}`);
  }
  return missed;
}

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
