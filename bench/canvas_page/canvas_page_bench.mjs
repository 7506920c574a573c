// The canvas inside the real app at three sizes of show, 200, 2,000 and 10,000 items, in one run:
// the time from the click on Open (and from the editor's hand-over) to the canvas ready and
// painted, and the time from one user action to its repaint (selecting a node, typing an image's
// timeout until its edge label shows it, dropping a library file, one step of a node drag, a
// keystroke in the find field until its matches show, choosing a match until the view is centred
// on its node). The drops leave the show unsaved, so the editor keeps a copy of it from then on
// (during the drag, the edits and the find): each launch prints the copy's size. Every launch is
// made in both drawing modes, composited and not (see DRAWING_MODES), and the modes' figures are
// printed side by side. The 200-item figures are the
// baseline the larger shows' are printed against; the goals hold in each mode.
//
// Usage: node bench/canvas_page/canvas_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per size and mode, default 3), NARVI_BENCH_STEPS
// (repeats of each action per launch, default 15), NARVI_BENCH_SIZES (comma-separated item counts,
// the first the baseline; default 200,2000,10000), NARVI_BENCH_MODES (see DRAWING_MODES).
import fs from 'node:fs';
import path from 'node:path';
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
import { writeShow } from './show.mjs';

// The harness reads NARVI_APP when it is imported, before this line runs: the binary is passed on.
const appBinary = process.argv[2] ? path.resolve(process.argv[2]) : undefined;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const steps = Number(process.env.NARVI_BENCH_STEPS ?? 15);
const SIZES = (process.env.NARVI_BENCH_SIZES ?? '200,2000,10000').split(',').map(Number);
const MODES = drawingModes();

// The goals, each a median that must hold in every drawing mode: per figure, the show sizes it
// applies to and the limit in ms. At 2,000 items an edit is painted in the frame it was typed in;
// at 10,000 the show opens within a second and a half and every action is painted within two
// frames, but for find: a keystroke in its field lists the matches within 50 ms, and choosing one
// paints the view centred on it within 100 ms.
const GOALS = {
  totalMs: { 10000: 1500 },
  select: { 10000: 33 },
  edit: { 2000: 16, 10000: 33 },
  drop: { 10000: 33 },
  drag: { 10000: 33 },
  findKey: { 10000: 50 },
  findChoose: { 10000: 100 },
};

// The figures printed, in order: what is timed, and its key in a launch's figures.
const FIGURES = [
  ['click on Open → canvas ready and painted', 'totalMs'],
  ['(of it: hand-over → canvas ready, painted)', 'openMs'],
  ['select a node → painted', 'select'],
  ['type a timeout → edge label painted', 'edit'],
  ['drop a library file (new item) → painted', 'drop'],
  ['one node drag step → painted', 'drag'],
  ['a key in the find field → matches painted', 'findKey'],
  ['choose a match → view centred on it, painted', 'findChoose'],
  ['(backend: Open → hand-over)', 'loadMs'],
];

// Clicks "Open" on the picker's last-used play-root and times the hand-over (the second frame of
// the loading screen, when the app root builds the editor) and the canvas ready and painted.
const OPEN_SCRIPT = `
const done = arguments[arguments.length - 1];
${PAGE_WAITS}
(async () => {
  const times = {};
  await clickOpen(times);
  await waitFor(() => document.querySelector('.canvas-panel'));
  times.mounted = performance.now();
  await waitFor(() => !document.querySelector('.canvas-panel__loading'));
  times.canvasReady = performance.now();
  await afterPaint();
  times.ready = performance.now();
  done({ loadMs: times.handOver - times.click, openMs: times.ready - times.handOver, totalMs: times.ready - times.click,
         mountMs: times.mounted - times.handOver, setUpMs: times.canvasReady - times.mounted,
         nodes: document.querySelectorAll('.react-flow__node').length, edges: document.querySelectorAll('linearGradient').length });
})().catch((error) => done({ error: String(error) }));`;

// Each action once per step, timed from just before its event to the frame that shows it.
const ACTIONS_SCRIPT = `
const [steps, phase, done] = arguments;
${PAGE_WAITS}
(async () => {
  const nodeEls = () => [...document.querySelectorAll('.react-flow__node')];
  if (phase === 'focus') {
    // A big show opens on the middle of its layout circle: go to the start item through the
    // status bar's issue (the show has one), as a user would, and let the animation end.
    document.querySelector('.canvas-panel__status-toggle').click();
    await afterPaint();
    document.querySelector('.canvas-panel__status-item:not(:disabled)').click();
    await waitFor(() => nodeEls().length > 0);
    await new Promise((resolve) => setTimeout(resolve, 800));
    return done({});
  }
  const pane = document.querySelector('.react-flow__pane');
  const box = pane.getBoundingClientRect();
  const result = { select: [], drop: [], drag: [] };

  if (phase === 'select') for (let i = 0; i < steps; i++) {
    const target = nodeEls()[i % nodeEls().length];
    const id = target.dataset.id;
    const start = performance.now();
    target.click();
    await waitFor(() => [...document.querySelectorAll('.react-flow__node')].find((n) => n.dataset.id === id)
      ?.querySelector('.canvas-node--selected'));
    await afterPaint();
    result.select.push(performance.now() - start);
  }
  if (phase === 'select') {
    document.querySelector('.react-flow__pane').click();
    await afterPaint();
    return done(result.select);
  }

  if (phase === 'edit') {
    // An image node in view (odd items are images), selected, then its timeout typed into: each
    // value is new, and the step ends when the item's next edge shows it as its label. Zoomed out
    // first, so the start node's neighbours are in view.
    // One step at a time: each click starts a short animation that the next would cut short.
    for (let i = 0; i < 6; i++) {
      document.querySelector('.react-flow__controls-zoomout').click();
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    const image = nodeEls().find((n) => Number(n.dataset.id.split(' ')[1]) % 2 === 1);
    if (!image) throw new Error('no image node among ' + nodeEls().map((n) => n.dataset.id).join('/'));
    image.click();
    const label = await new Promise((resolve) => {
      const find = () => [...document.querySelectorAll('.inspector-field__label')].find((l) => l.textContent === 'timeout (s)');
      waitFor(() => find()).then(() => resolve(find()));
    });
    const input = document.getElementById(label.htmlFor);
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    await afterPaint();
    const edits = [];
    for (let i = 0; i < steps; i++) {
      const value = String(100 + i);
      const start = performance.now();
      setValue.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await waitFor(() => [...document.querySelectorAll('.canvas-edge-label')].some((l) => l.textContent === value + 's'));
      await afterPaint();
      edits.push(performance.now() - start);
    }
    document.querySelector('.react-flow__pane').click();
    await afterPaint();
    return done(edits);
  }

  if (phase === 'drop') for (let i = 0; i < steps; i++) {
        const data = new DataTransfer();
    data.setData('application/narvi-item', JSON.stringify({ relativePath: 'images/still-1.png', kind: 'image' }));
    const point = { clientX: box.left + box.width * (0.2 + 0.04 * (i % 10)), clientY: box.top + box.height * 0.3 };
    const drop = () => {
      const under = document.elementFromPoint(point.clientX, point.clientY);
      for (const type of ['dragenter', 'dragover', 'drop'])
        under.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, ...point }));
    };
    const count = nodeEls().length;
    const start = performance.now();
    drop();
    await waitFor(() => nodeEls().length > count);
    await afterPaint();
    result.drop.push(performance.now() - start);
  }

  if (phase === 'drop') return done(result.drop);

  // One drag: a press on a node, then single pointer moves, each timed to its repaint.
  const node = nodeEls()[0];
  const rect = node.getBoundingClientRect();
  let x = rect.left + rect.width / 2;
  let y = rect.top + 20;
  const mouse = (type, target) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === 'mouseup' ? 0 : 1 }));
  mouse('mousedown', node);
  // The drag starts once the pointer has moved a little: move until the node follows.
  const start = node.style.transform;
  for (let i = 0; i < 10 && node.style.transform === start; i++) {
    x += 7;
    mouse('mousemove', window);
    await afterPaint();
  }
  // The pointer then circles where it is: a drag near the pane's border would pan the view on
  // every frame, which is another action than the one timed here.
  const centre = { x, y };
  for (let i = 0; i < steps; i++) {
    x = centre.x + 14 * Math.cos((i + 1) * 0.7);
    y = centre.y + 14 * Math.sin((i + 1) * 0.7);
    const before = node.style.transform;
    const begin = performance.now();
    mouse('mousemove', window);
    const handled = performance.now();
    await waitFor(() => node.style.transform !== before);
    const updated = performance.now();
    await afterPaint();
    result.drag.push(performance.now() - begin);
    (result.dragSplit ??= []).push([handled - begin, updated - begin]);
  }
  mouse('mouseup', window);
  await afterPaint();
  window.__dragSplit = result.dragSplit;
  done(result.drag);
})().catch((error) => done({ error: String(error) + ' ' + String(error && error.stack) }));`;

// One search: an item far from the view is typed into the find field key by key (each key timed
// until the first match the page expects is listed and painted), then chosen with Enter, timed
// until its node is drawn selected and centred in the canvas area, and painted. Items follow the
// show's generator: "item k" shows clip-k.mp4 for an even k, still-k.png for an odd one.
const FIND_SCRIPT = `
const [size, step, done] = arguments;
${PAGE_WAITS}
(async () => {
  const field = document.querySelector('.canvas-panel__find');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const type = (text) => {
    setValue.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const searched = (k) => ('item ' + k + '\\0' + (k % 2 ? 'still-' + k + '.png' : 'clip-' + k + '.mp4')).toLowerCase();
  const firstMatch = (text) => {
    for (let k = 0; k < size; k++) if (searched(k).includes(text)) return k;
    return -1;
  };
  const listedFirst = () => document.querySelector('.canvas-panel__find-result .canvas-panel__find-result-id')?.textContent ??
    (document.querySelector('.canvas-panel__find-empty') ? -1 : null);
  const target = (step * 2741 + Math.floor(size / 2)) % size;
  const id = 'item ' + target;
  field.focus();
  type('');
  await afterPaint();
  const keys = [];
  for (let k = 1; k <= id.length; k++) {
    const text = id.slice(0, k);
    const expected = firstMatch(text);
    const start = performance.now();
    type(text);
    await waitFor(() => listedFirst() === (expected < 0 ? -1 : 'item ' + expected));
    await afterPaint();
    keys.push(performance.now() - start);
  }
  const node = () => [...document.querySelectorAll('.react-flow__node')].find((n) => n.dataset.id === id);
  const centred = () => {
    const box = node()?.querySelector('.canvas-node--selected')?.getBoundingClientRect();
    if (!box) return false;
    const area = document.querySelector('.canvas-panel__flow').getBoundingClientRect();
    return Math.abs(box.left + box.right - area.left - area.right) <= 4 && Math.abs(box.top + box.bottom - area.top - area.bottom) <= 4;
  };
  const start = performance.now();
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  // The view may be set in the frame after the choice: checked at each frame as well.
  await new Promise((resolve) => {
    const check = () => (centred() ? resolve() : requestAnimationFrame(check));
    check();
  });
  await afterPaint();
  done({ keys, choose: performance.now() - start });
})().catch((error) => done({ error: String(error) + ' ' + String(error && error.stack) }));`;

async function measure(xvfb, size, playRoot, mode) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const app = await launchApp({ display: xvfb.display, home, env: mode.env, ...(appBinary && { binary: appBinary }) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    if (process.env.NARVI_BENCH_TRACE) console.log(size, 'open');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`opening ${size} items: ${open.error}`);
    const figures = { ...open };
    for (const phase of ['focus', 'select', 'drop', 'drag', 'edit']) {
      if (process.env.NARVI_BENCH_TRACE) console.log(size, phase);
      const times = await withDeadline(
        driver.executeAsyncScript(ACTIONS_SCRIPT, steps, phase),
        SCRIPT_DEADLINE_MS,
        phase,
      );
      if (times.error) throw new Error(`${phase} on ${size} items: ${times.error}`);
      if (phase !== 'focus') figures[phase] = median(times);
      if (phase === 'drag' && process.env.NARVI_BENCH_TRACE)
        console.log(
          size,
          'drag step: [event handled, DOM updated] ms',
          JSON.stringify(await driver.executeScript('return window.__dragSplit')),
        );
    }
    // Last, so that the other actions start from the view and selection they always had.
    const find = { keys: [], choose: [] };
    for (let step = 0; step < steps; step++) {
      const times = await withDeadline(driver.executeAsyncScript(FIND_SCRIPT, size, step), SCRIPT_DEADLINE_MS, 'find');
      if (times.error) throw new Error(`find on ${size} items, ${mode.name}: ${times.error}`);
      find.keys.push(...times.keys);
      find.choose.push(times.choose);
    }
    figures.findKey = median(find.keys);
    figures.findChoose = median(find.choose);
    const copies = path.join(home.state, 'org.narvi.Author', 'unsaved');
    figures.copyBytes = fs.existsSync(copies)
      ? fs.readdirSync(copies).reduce((sum, name) => sum + fs.statSync(path.join(copies, name)).size, 0)
      : 0;
    return figures;
  } finally {
    await app.close();
  }
}

async function main() {
  const xvfb = await startXvfb();
  try {
    const roots = Object.fromEntries(
      SIZES.map((size) => {
        const root = makeTempDir(`narvi-bench-canvas-${size}-`);
        writeShow(root, size);
        return [size, root];
      }),
    );
    // results[mode][size]: the figures of each launch.
    const results = MODES.map(() => Object.fromEntries(SIZES.map((size) => [size, []])));
    // Interleaved, so a change in the machine's load touches every size and mode alike.
    for (let run = 0; run < runs; run++) {
      for (const size of SIZES) {
        for (const [m, mode] of MODES.entries()) {
          const figures = await measure(xvfb, size, roots[size], mode);
          results[m][size].push(figures);
          console.log(
            `run ${run + 1}, ${String(size).padStart(5)} items, ${mode.name.padEnd(14)}: open ${fmt(figures.totalMs)}, ` +
              `from the hand-over ${fmt(figures.openMs)} (editor drawn ${fmt(figures.mountMs)}, ` +
              `canvas set up ${fmt(figures.setUpMs)}; backend load ${fmt(figures.loadMs)}), ` +
              `select ${fmt(figures.select)}, edit ${fmt(figures.edit)}, drop ${fmt(figures.drop)}, drag step ${fmt(figures.drag)}, ` +
              `find key ${fmt(figures.findKey)}, choose ${fmt(figures.findChoose)}; ` +
              `${figures.nodes} nodes and ${figures.edges} edges drawn; copy of the unsaved show kept: ${figures.copyBytes} bytes`,
          );
        }
      }
    }
    const summary = results.map((bySize) =>
      Object.fromEntries(
        SIZES.map((size) => [
          size,
          Object.fromEntries(FIGURES.map(([, key]) => [key, median(bySize[size].map((r) => r[key]))])),
        ]),
      ),
    );
    const base = SIZES[0];
    console.log(
      `\nmedians of ${runs} launches per size and mode (each action: median of ${steps} repeats); ` +
        `× against the ${base}-item show in the same mode`,
    );
    const rows = FIGURES.flatMap(([label, key]) => [
      { heading: label },
      ...SIZES.map((size) => ({
        label: `${String(size).padStart(10)} items`,
        values: summary.map((bySize) => bySize[size][key]),
        ...(size !== base && { bases: summary.map((bySize) => bySize[base][key]) }),
        goal: GOALS[key]?.[size],
      })),
    ]);
    if (
      printSideBySide(
        MODES.map((mode) => mode.name),
        rows,
      )
    )
      console.log('canvas_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
