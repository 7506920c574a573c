// The rehearsal inside the real app: a show of many short pictures, each with time triggers,
// rehearsed while the canvas is panned every frame; and, on a 10,000-item show, starting a
// rehearsal from the selected item against selecting an item (the goal: no longer). Prints how late the time triggers were logged
// (the item's clock when the entry was made, against the trigger's moment: median and worst; the
// goal is 50 ms) and the canvas's frame times while it runs, against the same panning of the same
// show without a rehearsal in the same launch (the baseline). Every launch is made in both
// drawing modes, side by side.
//
// Usage: node bench/rehearsal_page/rehearsal_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per mode, default 2), NARVI_BENCH_SECONDS (length of
// each phase, default 12), NARVI_BENCH_MODES (see DRAWING_MODES).
import fs from 'node:fs';
import path from 'node:path';
import {
  launchApp,
  makeHome,
  makeTempDir,
  pngBytes,
  startXvfb,
  waitForElement,
  withDeadline,
  writeSettings,
} from '../../tests/e2e/harness.mjs';
import { writeShow } from '../canvas_page/show.mjs';
import { drawingModes, fmt, median, PAGE_WAITS, printSideBySide, SCRIPT_DEADLINE_MS } from '../page_timing.mjs';

const appBinary = process.argv[2] ? path.resolve(process.argv[2]) : undefined;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 2);
const seconds = Number(process.env.NARVI_BENCH_SECONDS ?? 12);
const MODES = drawingModes();

// 200 pictures of one second each on one loop, each sending 6 bytes on its way: 8 log entries a
// second, 6 of them time triggers, and a new item (a new ring, a glide) every second.
const ITEMS = 200;
const TRIGGERS_MS = [0, 150, 300, 450, 600, 850];
const LATE_GOAL_MS = 50;
// Selections and starts per launch: the show mixes pictures and videos, and a video's start costs more.
const START_STEPS = 12;

function writeRehearsalShow(root) {
  fs.mkdirSync(path.join(root, 'images'), { recursive: true });
  // A play-root holds a video at least.
  fs.mkdirSync(path.join(root, 'videos'), { recursive: true });
  fs.writeFileSync(path.join(root, 'videos', 'unused.mp4'), 'video');
  const picture = pngBytes(160, 90);
  const playlist = [];
  for (let i = 0; i < ITEMS; i++) {
    const file = `images/still-${i}.png`;
    fs.writeFileSync(path.join(root, file), picture);
    playlist.push({
      type: 'image',
      id: `item ${i}`,
      file,
      timeout: 1,
      next: `item ${(i + 1) % ITEMS}`,
      on_start_send: i % 256,
      serial_triggers: [{ receive: 65, jump_to: `item ${(i + 7) % ITEMS}` }],
      time_triggers: TRIGGERS_MS.map((ms, k) => ({ elapsed_ms: ms, send: k })),
    });
  }
  fs.writeFileSync(
    path.join(root, 'playlist.nvl'),
    JSON.stringify({ play_start: 'item 0', media_path: '.', playlist }),
  );
}

// Opens the last-used play-root and waits until the canvas is set up and painted.
const OPEN_SCRIPT = `
const done = arguments[arguments.length - 1];
${PAGE_WAITS}
(async () => {
  const times = {};
  await clickOpen(times);
  await waitFor(() => document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading')
    && document.querySelector('.react-flow__node'));
  await afterPaint();
  done({});
})().catch((error) => done({ error: String(error) }));`;

// Pans the canvas every frame for the given time (right, then back left), with or without a
// rehearsal running, and answers the frame intervals; with a rehearsal, also the lateness of
// every time trigger logged and how many entries were logged.
const RUN_SCRIPT = `
const [rehearse, durationMs, done] = arguments;
${PAGE_WAITS}
(async () => {
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  if (rehearse) {
    [...document.querySelectorAll('.menu-bar__label')].find((b) => b.textContent === 'View').click();
    await afterPaint();
    [...document.querySelectorAll('.menu-bar__dropdown-item')].find((b) => b.textContent === 'Rehearse from start').click();
    await waitFor(() => document.querySelector('.rehearsal-panel'));
  }
  const pane = document.querySelector('.react-flow__pane');
  const box = pane.getBoundingClientRect();
  const viewport = document.querySelector('.react-flow__viewport');
  const before = viewport.style.transform;
  const frames = [];
  let last = await nextFrame();
  const start = last;
  let step = 0;
  let panned = false;
  while (last - start < durationMs) {
    const dx = (Math.floor(step++ / 60) % 2 ? -1 : 1) * 12;
    pane.dispatchEvent(new WheelEvent('wheel', { deltaX: dx, deltaY: 0, deltaMode: 0, bubbles: true, cancelable: true,
      clientX: box.x + box.width / 2, clientY: box.y + box.height / 2 }));
    const now = await nextFrame();
    frames.push(now - last);
    last = now;
    // Right and back left again end where they began: any step away counts.
    if (viewport.style.transform !== before) panned = true;
  }
  const entries = [...document.querySelectorAll('.rehearsal-panel__entry')];
  const late = entries.filter((e) => e.dataset.lateMs !== undefined).map((e) => Number(e.dataset.lateMs));
  const dropped = document.querySelector('.rehearsal-panel__dropped')?.textContent ?? null;
  if (rehearse) document.querySelector('.rehearsal-panel__stop').click();
  await afterPaint();
  done({ frames, late, entries: entries.length, dropped, panned });
})().catch((error) => done({ error: String(error) }));`;

// On a large show: clicks a node until it shows selected and painted, then starts a rehearsal from
// it until the panel and the ring are painted, then stops; each step timed from its click.
const START_SCRIPT = `
const [steps, done] = arguments;
${PAGE_WAITS}
(async () => {
  const result = { select: [], start: [] };
  const nodes = () => [...document.querySelectorAll('.react-flow__node')];
  // A user clicks a node they see: one wholly inside the canvas's view, not one of those drawn
  // around it, which the rehearsal's start would glide to.
  const pane = document.querySelector('.react-flow__pane').getBoundingClientRect();
  const seen = () => nodes().filter((n) => {
    const r = n.getBoundingClientRect();
    return r.left >= pane.left && r.top >= pane.top && r.right <= pane.right && r.bottom <= pane.bottom;
  });
  for (let i = 0; i < steps; i++) {
    const node = seen()[i % seen().length];
    const id = node.dataset.id;
    let begin = performance.now();
    node.querySelector('.canvas-node').click();
    await waitFor(() => nodes().find((n) => n.dataset.id === id)?.querySelector('.canvas-node--selected'));
    await afterPaint();
    result.select.push(performance.now() - begin);
    [...document.querySelectorAll('.menu-bar__label')].find((b) => b.textContent === 'View').click();
    await afterPaint();
    const entry = [...document.querySelectorAll('.menu-bar__dropdown-item')].find((b) => b.textContent === 'Rehearse from selected item');
    begin = performance.now();
    entry.click();
    await waitFor(() => document.querySelector('.rehearsal-panel') &&
      nodes().find((n) => n.dataset.id === id)?.querySelector('.canvas-node--playing'));
    await afterPaint();
    result.start.push(performance.now() - begin);
    document.querySelector('.rehearsal-panel__stop').click();
    await waitFor(() => document.querySelector('.inspector-panel'));
    await afterPaint();
  }
  done(result);
})().catch((error) => done({ error: String(error) }));`;

async function measureStart(xvfb, root, mode) {
  const home = makeHome();
  writeSettings(home, { last_play_root: root, recent_play_roots: [root] });
  const app = await launchApp({ display: xvfb.display, home, env: mode.env, ...(appBinary && { binary: appBinary }) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`open: ${open.error}`);
    const result = await withDeadline(
      driver.executeAsyncScript(START_SCRIPT, START_STEPS),
      SCRIPT_DEADLINE_MS,
      'start',
    );
    if (result.error) throw new Error(`start: ${result.error}`);
    return { select: median(result.select), start: median(result.start) };
  } finally {
    await app.close();
  }
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))];
};

async function measure(xvfb, root, mode) {
  const home = makeHome();
  writeSettings(home, { last_play_root: root, recent_play_roots: [root] });
  const app = await launchApp({ display: xvfb.display, home, env: mode.env, ...(appBinary && { binary: appBinary }) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS + seconds * 1000 });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`open: ${open.error}`);
    const phase = async (rehearse) => {
      const result = await withDeadline(
        driver.executeAsyncScript(RUN_SCRIPT, rehearse, seconds * 1000),
        SCRIPT_DEADLINE_MS + seconds * 1000,
        rehearse ? 'rehearsal' : 'baseline',
      );
      if (result.error) throw new Error(`${rehearse ? 'rehearsal' : 'baseline'}: ${result.error}`);
      if (!result.panned) throw new Error('the canvas did not pan');
      return result;
    };
    const baseline = await phase(false);
    const rehearsal = await phase(true);
    if (rehearsal.late.length === 0) throw new Error('no time trigger was logged');
    return {
      lateMedian: median(rehearsal.late),
      lateWorst: Math.max(...rehearsal.late),
      triggers: rehearsal.late.length,
      frameMedian: median(rehearsal.frames),
      frame95: percentile(rehearsal.frames, 0.95),
      frameWorst: Math.max(...rehearsal.frames),
      baseMedian: median(baseline.frames),
      base95: percentile(baseline.frames, 0.95),
      baseWorst: Math.max(...baseline.frames),
    };
  } finally {
    await app.close();
  }
}

async function main() {
  const xvfb = await startXvfb();
  try {
    const root = makeTempDir('narvi-bench-rehearsal-');
    writeRehearsalShow(root);
    const large = makeTempDir('narvi-bench-rehearsal-10000-');
    writeShow(large, 10_000);
    const results = MODES.map(() => []);
    for (let run = 0; run < runs; run++) {
      for (const [m, mode] of MODES.entries()) {
        const figures = { ...(await measure(xvfb, root, mode)), ...(await measureStart(xvfb, large, mode)) };
        results[m].push(figures);
        console.log(
          `run ${run + 1}, ${mode.name.padEnd(14)}: ${figures.triggers} time triggers, late median ${fmt(figures.lateMedian)}, ` +
            `worst ${fmt(figures.lateWorst)}; frames while rehearsing median ${fmt(figures.frameMedian)}, ` +
            `95th ${fmt(figures.frame95)}, worst ${fmt(figures.frameWorst)} (without: ${fmt(figures.baseMedian)}, ` +
            `${fmt(figures.base95)}, ${fmt(figures.baseWorst)}); 10,000 items: select ${fmt(figures.select)}, ` +
            `start a rehearsal ${fmt(figures.start)}`,
        );
      }
    }
    const over = (key) => results.map((launches) => median(launches.map((figures) => figures[key])));
    const worst = (key) => results.map((launches) => Math.max(...launches.map((figures) => figures[key])));
    console.log(
      `\n${ITEMS} one-second pictures with ${TRIGGERS_MS.length} time triggers each, ${seconds} s per phase, ` +
        `the canvas panned every frame; medians of ${runs} launches per mode (worst: of all launches); ` +
        `frame times × against the same panning without a rehearsal`,
    );
    const missed = printSideBySide(
      MODES.map((mode) => mode.name),
      [
        { heading: 'time triggers: logged after their moment, on the item’s clock' },
        { label: 'median', values: over('lateMedian'), goal: LATE_GOAL_MS },
        { label: 'worst', values: worst('lateWorst'), goal: LATE_GOAL_MS },
        { heading: 'canvas frame time while the rehearsal runs' },
        { label: 'median', values: over('frameMedian'), bases: over('baseMedian') },
        { label: '95th percentile', values: over('frame95'), bases: over('base95') },
        { label: 'worst', values: worst('frameWorst'), bases: worst('baseWorst') },
        { heading: '10,000 items: click → painted; the rehearsal’s start × against selecting an item' },
        { label: 'select an item', values: over('select') },
        { label: 'start a rehearsal from it', values: over('start'), bases: over('select') },
      ],
    );
    if (missed) console.log('rehearsal_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
