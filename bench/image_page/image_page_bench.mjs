// A show of 200 image items with real pictures, 1920×1080 JPEG and PNG files in turn, in the real
// app's canvas: the time from one step of a pan (a wheel step over the canvas) and from one step of
// a node drag to the frame that shows it with every picture in view decoded. The pan goes back and
// forth over one and a half views, so nodes leave the view and come back into it, as they do when
// a user looks around a show; the steps that show pictures for the first time are timed apart
// from those that bring them back, whose pictures the web context's cache model may or may not
// have kept decoded. Each launch is made in both drawing modes (see DRAWING_MODES) and with
// each cache model asked for (the benchmark build lets WebDriver runs name one), and the fastest
// model is named: the one the app should ship with.
//
// The pictures are drawn at run time by picture_writer, built next to the app.
//
// Usage: node bench/image_page/image_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per mode and model, default 3), NARVI_BENCH_STEPS
// (per launch: pan steps that bring pictures back into view, and drag steps; default 20),
// NARVI_BENCH_MODES (see DRAWING_MODES),
// NARVI_BENCH_CACHE_MODELS (comma-separated; default document-viewer,document-browser,web-browser).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  launchApp,
  makeHome,
  makeTempDir,
  startXvfb,
  waitForElement,
  withDeadline,
  writeSettings,
} from '../../tests/e2e/harness.mjs';
import { drawingModes, fmt, median, PAGE_WAITS, printSideBySide, SCRIPT_DEADLINE_MS } from '../page_timing.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const appBinary = path.resolve(process.argv[2] ?? path.join(repoRoot, 'build-bench/narvi-author'));
const pictureWriter = path.join(path.dirname(appBinary), 'picture_writer');
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const steps = Number(process.env.NARVI_BENCH_STEPS ?? 20);
const MODES = drawingModes();
const CACHE_MODELS = (process.env.NARVI_BENCH_CACHE_MODELS ?? 'document-viewer,document-browser,web-browser').split(
  ',',
);
const COUNT = 200;
const [WIDTH, HEIGHT] = [1920, 1080];
// A step of a wheel or touchpad: the canvas pans half the wheel's distance.
const WHEEL_DELTA = 80;
const MAX_SWEEPS = 20;
// The size of the test display's screen.
const SCREEN = { width: 1280, height: 800 };

// Each step, as a median in every drawing mode: painted within two frames.
const GOAL_MS = 33;

/** A play-root whose show is COUNT image items in one loop, each with a picture of its own. */
async function writePictureShow() {
  const root = makeTempDir('narvi-bench-images-');
  fs.mkdirSync(path.join(root, 'images'));
  fs.mkdirSync(path.join(root, 'videos'));
  // A play-root needs a file in each folder.
  fs.writeFileSync(path.join(root, 'videos', 'clip.mp4'), 'video');
  const files = Array.from(
    { length: COUNT },
    (_, i) => `images/picture-${String(i).padStart(3, '0')}.${i % 2 ? 'png' : 'jpg'}`,
  );
  // Two writers, one per core, each with as many JPEG as PNG files.
  await Promise.all(
    [0, 1].map(
      (half) =>
        new Promise((resolve, reject) => {
          const mine = files.filter((_, i) => (i >> 1) % 2 === half).map((file) => path.join(root, file));
          const writer = spawn(pictureWriter, [String(WIDTH), String(HEIGHT), ...mine], { stdio: 'inherit' });
          writer.on('error', reject);
          writer.on('exit', (status) =>
            status === 0 ? resolve() : reject(new Error(`picture_writer: status ${status}`)),
          );
        }),
    ),
  );
  const playlist = files.map((file, i) => ({
    type: 'image',
    id: `picture ${i}`,
    file,
    next: `picture ${(i + 1) % COUNT}`,
    timeout: 5,
  }));
  fs.writeFileSync(
    path.join(root, 'playlist.nvl'),
    JSON.stringify({ play_start: 'picture 0', playlist, media_path: '.' }, null, 2),
  );
  return root;
}

// Shared by the page scripts. A step is painted at the first frame after every picture then in
// view is decoded: a picture still loading or decoding shows as an empty tile.
const HELPERS = `${PAGE_WAITS}
const pane = () => document.querySelector('.react-flow__pane');
const viewport = () => document.querySelector('.react-flow__viewport');
const picturesInView = () => {
  const view = pane().getBoundingClientRect();
  return [...document.querySelectorAll('.canvas-node__thumb')].filter((img) => {
    const box = img.getBoundingClientRect();
    return box.right > view.left && box.left < view.right && box.bottom > view.top && box.top < view.bottom;
  });
};
const picturesPainted = async () => {
  const pictures = picturesInView();
  await Promise.all(pictures.map((img) => img.decode()));
  await afterPaint();
  return pictures.length;
};`;

// Clicks "Open" on the picker's last-used play-root; answers once the pictures in view are painted,
// with their sizes, so that a picture that failed to load is noticed.
const OPEN_SCRIPT = `
const done = arguments[arguments.length - 1];
${HELPERS}
(async () => {
  const times = {};
  await clickOpen(times);
  await waitFor(() => document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading') &&
    picturesInView().length > 0);
  const shown = await picturesPainted();
  done({ openMs: performance.now() - times.click, shown,
         sizes: [...new Set(picturesInView().map((img) => img.naturalWidth + '×' + img.naturalHeight))] });
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

// One sweep of pan steps, each a wheel step over the canvas, over one and a half views; the next
// sweep goes back. Each step is timed and told by the pictures it brings into view: none, some
// shown for the first time, or only pictures that were in view before and left it. What the sweeps
// share is kept in the page.
const PAN_SCRIPT = `
const [delta, done] = arguments;
${HELPERS}
(async () => {
  const view = pane().getBoundingClientRect();
  const at = { clientX: view.left + view.width / 2, clientY: view.top + view.height / 2 };
  const panX = () => new DOMMatrix(viewport().style.transform).e;
  const idsInView = () => new Set(picturesInView().map((img) => img.closest('.react-flow__node').dataset.id));
  const pan = (window.__pan ??= { seen: idsInView(), direction: 1, sweep: 0 });
  const steps = [];
  let shown = idsInView();
  do {
    const before = viewport().style.transform;
    const x = panX();
    const start = performance.now();
    pane().dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, view: window, deltaMode: 0,
      deltaX: pan.direction * delta, deltaY: 0, ...at }));
    await waitFor(() => viewport().style.transform !== before);
    const pictures = await picturesPainted();
    const ms = performance.now() - start;
    if (!pan.sweep) pan.sweep = Math.max(1, Math.round((view.width * 1.5) / Math.abs(panX() - x)));
    const now = idsInView();
    const entered = [...now].filter((id) => !shown.has(id));
    const kind = entered.length === 0 ? 'none' : entered.some((id) => !pan.seen.has(id)) ? 'first' : 'back';
    for (const id of entered) pan.seen.add(id);
    shown = now;
    steps.push({ ms, kind, pictures });
  } while (steps.length < pan.sweep);
  pan.direction = -pan.direction;
  done(steps);
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

// Drag steps of the node nearest the middle of the view: a press on its picture, then single
// pointer moves around where it is, each timed to its repaint.
const DRAG_SCRIPT = `
const [steps, done] = arguments;
${HELPERS}
(async () => {
  const view = pane().getBoundingClientRect();
  const middle = { x: view.left + view.width / 2, y: view.top + view.height / 2 };
  const distance = (el) => {
    const box = el.getBoundingClientRect();
    return Math.hypot(box.left + box.width / 2 - middle.x, box.top + box.height / 2 - middle.y);
  };
  const node = [...document.querySelectorAll('.react-flow__node')].sort((a, b) => distance(a) - distance(b))[0];
  const picture = node.querySelector('.canvas-node__thumb').getBoundingClientRect();
  let x = picture.left + picture.width / 2;
  let y = picture.top + picture.height / 2;
  const mouse = (type, target) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window,
    clientX: x, clientY: y, button: 0, buttons: type === 'mouseup' ? 0 : 1 }));
  mouse('mousedown', node);
  const centre = { x, y };
  const result = [];
  for (let i = 0; i < steps; i++) {
    x = centre.x + 14 * Math.cos((i + 1) * 0.7);
    y = centre.y + 14 * Math.sin((i + 1) * 0.7);
    const before = node.style.transform;
    const start = performance.now();
    mouse('mousemove', window);
    await waitFor(() => node.style.transform !== before);
    await picturesPainted();
    result.push(performance.now() - start);
  }
  mouse('mouseup', window);
  await afterPaint();
  done(result);
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

// The value below which nine in ten of the figures lie: how slow the rarer slow steps are, which
// the median passes over.
const slowestTenth = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) * 0.9)];

async function measure(xvfb, playRoot, mode, cacheModel) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const env = { ...mode.env, NARVI_BENCH_CACHE_MODEL: cacheModel };
  const app = await launchApp({ display: xvfb.display, home, env, binary: appBinary });
  const what = `${mode.name}, ${cacheModel}`;
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    // The window as large as the screen, as one works among pictures: some nine nodes in view.
    await driver
      .manage()
      .window()
      .setRect({ x: 0, y: 0, ...SCREEN });
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`opening (${what}): ${open.error}`);
    if (open.sizes.join() !== `${WIDTH}×${HEIGHT}`)
      throw new Error(`opening (${what}): pictures in view of ${open.sizes.join(', ')} pixels`);
    // Sweeps back and forth until `steps` steps have brought pictures back into view.
    const pan = [];
    for (let sweep = 0; pan.filter((step) => step.kind === 'back').length < steps; sweep++) {
      if (sweep === MAX_SWEEPS) throw new Error(`panning (${what}): too few pictures came back into view`);
      const taken = await withDeadline(driver.executeAsyncScript(PAN_SCRIPT, WHEEL_DELTA), SCRIPT_DEADLINE_MS, 'pan');
      if (taken.error) throw new Error(`panning (${what}): ${taken.error}`);
      pan.push(...taken);
    }
    const panOf = (kind) => pan.filter((step) => kind === undefined || step.kind === kind).map((step) => step.ms);
    const drag = await withDeadline(driver.executeAsyncScript(DRAG_SCRIPT, steps), SCRIPT_DEADLINE_MS, 'drag');
    if (drag.error) throw new Error(`dragging (${what}): ${drag.error}`);
    return {
      openMs: open.openMs,
      pan: median(panOf()),
      panSlow: slowestTenth(panOf()),
      panBack: median(panOf('back')),
      panFirst: median(panOf('first')),
      drag: median(drag),
      dragSlow: slowestTenth(drag),
      pictures: median(pan.map((step) => step.pictures)),
    };
  } finally {
    await app.close();
  }
}

// The figures printed, in order: what is timed, its key in a launch's figures, and its goal.
const FIGURES = [
  ['pan step → painted with the pictures in view', 'pan', GOAL_MS],
  ['(of them: steps that bring pictures back into view)', 'panBack', GOAL_MS],
  ['(of them: steps that show a picture for the first time)', 'panFirst'],
  ['(pan step, slowest tenth)', 'panSlow'],
  ['node drag step → painted', 'drag', GOAL_MS],
  ['(drag step, slowest tenth)', 'dragSlow'],
  ['(Open → pictures in view painted)', 'openMs'],
];
// What the cache model is chosen by: the steps it can make faster, by keeping pictures that left
// the view decoded.
const CHOSEN_BY = ['panBack', 'drag'];

async function main() {
  if (!fs.existsSync(pictureWriter)) throw new Error(`${pictureWriter} is missing (built with the app)`);
  console.log(`drawing ${COUNT} pictures of ${WIDTH}×${HEIGHT} pixels …`);
  const root = await writePictureShow();
  const xvfb = await startXvfb();
  try {
    // results[model][mode]: the figures of each launch.
    const results = CACHE_MODELS.map(() => MODES.map(() => []));
    // Interleaved, so a change in the machine's load touches every model and mode alike.
    for (let run = 0; run < runs; run++) {
      for (const [c, cacheModel] of CACHE_MODELS.entries()) {
        for (const [m, mode] of MODES.entries()) {
          const figures = await measure(xvfb, root, mode, cacheModel);
          results[c][m].push(figures);
          console.log(
            `run ${run + 1}, ${cacheModel.padEnd(16)}, ${mode.name.padEnd(14)}: open ${fmt(figures.openMs)}, ` +
              `pan step ${fmt(figures.pan)} (pictures back ${fmt(figures.panBack)}, first shown ${fmt(figures.panFirst)}, ` +
              `slowest tenth ${fmt(figures.panSlow)}), ` +
              `drag step ${fmt(figures.drag)} (slowest tenth ${fmt(figures.dragSlow)}); ${figures.pictures} pictures in view`,
          );
        }
      }
    }
    const summary = results.map((byMode) =>
      byMode.map((launches) =>
        Object.fromEntries(FIGURES.map(([, key]) => [key, median(launches.map((f) => f[key]))])),
      ),
    );
    console.log(`\nmedians of ${runs} launches per cache model and mode (each step: median of ${steps} steps)`);
    const rows = FIGURES.flatMap(([label, key, goal]) => [
      { heading: label },
      ...CACHE_MODELS.map((cacheModel, c) => ({
        label: `${cacheModel.padStart(20)}`,
        values: summary[c].map((figures) => figures[key]),
        goal,
      })),
    ]);
    const missed = printSideBySide(
      MODES.map((mode) => mode.name),
      rows,
    );
    // The model to ship: the least time over the steps in every mode.
    const totals = summary.map((byMode) =>
      byMode.reduce((sum, figures) => sum + CHOSEN_BY.reduce((steps, key) => steps + figures[key], 0), 0),
    );
    const fastest = totals.indexOf(Math.min(...totals));
    console.log(
      `\nmedians of the pan steps that bring pictures back and of the drag steps, summed over the modes: ` +
        CACHE_MODELS.map((cacheModel, c) => `${cacheModel} ${fmt(totals[c]).trim()}`).join(', ') +
        `; fastest: ${CACHE_MODELS[fastest]}`,
    );
    if (missed) console.log('image_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
