// Opening a play-root of many files in the real app: the time from the click on "Open" to the
// editor painted, and the longest stretch in which the page's thread painted no frame (the gap
// between two animation frames) from the click until the editor is shown. A small play-root of
// 1,000 files per folder, opened in the same run, is the baseline; the figures of the large ones
// are printed against it and against the goals. Every launch is made in both drawing modes,
// composited and not (see DRAWING_MODES), printed side by side; the goals hold in each mode.
//
// Usage: node bench/scan_page/scan_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per size and mode, default 3), NARVI_BENCH_SIZES (files
// per folder, comma-separated, the first the baseline; default 1000,60000,150000),
// NARVI_BENCH_MODES (see DRAWING_MODES).
import fs from 'node:fs';
import path from 'node:path';
import {
  launchApp,
  makeHome,
  startXvfb,
  waitForElement,
  withDeadline,
  writeSettings,
} from '../../tests/e2e/harness.mjs';
import {
  drawingModes,
  fmt,
  median,
  PAGE_WAITS,
  printSideBySide,
  SCRIPT_DEADLINE_MS,
  writeMediaFolders,
} from '../page_timing.mjs';

const appBinary = process.argv[2] ? path.resolve(process.argv[2]) : undefined;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const SIZES = (process.env.NARVI_BENCH_SIZES ?? '1000,60000,150000').split(',').map(Number);

const MODES = drawingModes();

// The figures printed, in order: what is timed, and its key in a launch's figures.
const FIGURES = [
  ['Open → editor painted', 'openMs'],
  ['longest gap between frames', 'gapMs'],
  ['longest gap before the loading screen (reply taken in)', 'intakeGapMs'],
  ["longest gap after it (the editor's first build)", 'editorGapMs'],
  ['(Open → loading screen: scan, reply, playlist)', 'loadMs'],
  ['(loading screen → editor painted)', 'editorMs'],
];

// The goals, each a median that must hold in every drawing mode: per figure, the play-root sizes
// (files per folder) it applies to and the limit in ms. The page keeps drawing frames while it
// takes the scan's reply in, and builds the editor within half a second.
const GOALS = {
  openMs: { 150000: 2000 },
  intakeGapMs: { 150000: 100 },
  editorGapMs: { 150000: 500 },
};

/** A play-root of `count` empty videos and as many empty images, and a playlist of a few items. */
function writePlayRoot(count) {
  const root = writeMediaFolders('scan', count, 6);
  const items = [];
  for (let i = 0; i < 6; i++) {
    const n = String(i).padStart(6, '0');
    const isImage = i % 2 === 1;
    items.push({
      type: isImage ? 'image' : 'video',
      id: `item ${i}`,
      file: isImage ? `images/still-${n}.png` : `videos/clip-${n}.mp4`,
      next: `item ${(i + 1) % 6}`,
      ...(isImage && { timeout: 5 }),
    });
  }
  const playlist = { play_start: 'item 0', playlist: items };
  fs.writeFileSync(path.join(root, 'playlist.nvl'), JSON.stringify(playlist, null, 2));
  return root;
}

// Clicks "Open" on the picker's last-used play-root. From the click on, every animation frame's
// callback notes the time since the one before; the loop ends when the editor (canvas and
// library) has been painted.
const OPEN_SCRIPT = `
const [count, done] = arguments;
${PAGE_WAITS}
(async () => {
  const times = {};
  let stopped = false;
  let last;
  let frames = 0;
  // The longest gap overall, and the longest that started before the loading screen showed
  // (while the reply and the playlist were taken in) and after it (the editor's first build).
  const gap = { ms: 0, at: 0, intakeMs: 0, editorMs: 0 };
  const tick = () => {
    const now = performance.now();
    if (now - last > gap.ms) { gap.ms = now - last; gap.at = last - times.click; }
    const phase = times.loading === undefined || last < times.loading ? 'intakeMs' : 'editorMs';
    gap[phase] = Math.max(gap[phase], now - last);
    last = now;
    frames++;
    if (!stopped) requestAnimationFrame(tick);
  };
  const loading = waitFor(() => document.querySelector('.loading-screen')).then(() => { times.loading = performance.now(); });
  const counts = () => [...document.querySelectorAll('.library-panel__count')].map((e) => e.textContent).join();
  times.click = performance.now();
  last = times.click;
  requestAnimationFrame(tick);
  document.querySelector('.play-root-picker__secondary-btn').click();
  await loading;
  await waitFor(() => document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading') &&
    counts() === count + ',' + count);
  await afterPaint();
  times.shown = performance.now();
  stopped = true;
  done({ openMs: times.shown - times.click, loadMs: times.loading - times.click, editorMs: times.shown - times.loading,
         gapMs: gap.ms, gapAt: gap.at, intakeGapMs: gap.intakeMs, editorGapMs: gap.editorMs, frames, nodes: document.querySelectorAll('.react-flow__node').length });
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

async function measure(xvfb, count, playRoot, mode) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const app = await launchApp({ display: xvfb.display, home, env: mode.env, ...(appBinary && { binary: appBinary }) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT, count), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`opening ${count} files per folder, ${mode.name}: ${open.error}`);
    if (open.nodes === 0) throw new Error(`opening ${count} files per folder, ${mode.name}: the canvas shows no node`);
    return open;
  } finally {
    await app.close();
  }
}

async function main() {
  const xvfb = await startXvfb();
  try {
    const roots = Object.fromEntries(SIZES.map((count) => [count, writePlayRoot(count)]));
    // results[mode][count]: the figures of each launch.
    const results = MODES.map(() => Object.fromEntries(SIZES.map((count) => [count, []])));
    // Interleaved, so a change in the machine's load touches every size and mode alike.
    for (let run = 0; run < runs; run++) {
      for (const count of SIZES) {
        for (const [m, mode] of MODES.entries()) {
          const figures = await measure(xvfb, count, roots[count], mode);
          results[m][count].push(figures);
          console.log(
            `run ${run + 1}, ${String(count).padStart(7)} per folder, ${mode.name.padEnd(14)}: Open → editor painted ${fmt(figures.openMs)} ` +
              `(Open → loading screen ${fmt(figures.loadMs)}, loading screen → editor ${fmt(figures.editorMs)}); ` +
              `longest frame gap ${fmt(figures.gapMs)} starting ${fmt(figures.gapAt)} after the click ` +
              `(before the loading screen ${fmt(figures.intakeGapMs)}, after it ${fmt(figures.editorGapMs)}); ${figures.frames} frames`,
          );
        }
      }
    }
    const summary = results.map((byCount) =>
      Object.fromEntries(
        SIZES.map((count) => [
          count,
          Object.fromEntries(FIGURES.map(([, key]) => [key, median(byCount[count].map((r) => r[key]))])),
        ]),
      ),
    );
    const base = SIZES[0];
    console.log(`\nmedians of ${runs} launches per size and mode; × against ${base} files per folder in the same mode`);
    const rows = FIGURES.flatMap(([label, key]) => [
      { heading: label },
      ...SIZES.map((count) => ({
        label: `${String(count).padStart(10)} per folder`,
        values: summary.map((byCount) => byCount[count][key]),
        ...(count !== base && { bases: summary.map((byCount) => byCount[base][key]) }),
        goal: GOALS[key]?.[count],
      })),
    ]);
    if (
      printSideBySide(
        MODES.map((mode) => mode.name),
        rows,
      )
    )
      console.log('scan_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
