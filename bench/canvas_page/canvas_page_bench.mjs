// The canvas inside the real app at three sizes of show, 200, 2,000 and 10,000 items, in one run:
// the time from the click on Open (and from the editor's hand-over) to the canvas ready and
// painted, and the time from one user action to its repaint (selecting a node, typing an image's
// timeout until its edge label shows it, dropping a library file, one step of a node drag). The 200-item figures are the baseline; the
// larger shows' are printed against them. The drops leave the show unsaved, so the editor keeps a
// copy of it from then on (during the drag and the edits): each launch prints the copy's size.
//
// Usage: node bench/canvas_page/canvas_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per size, default 3), NARVI_BENCH_STEPS (repeats of each
// action per launch, default 15), NARVI_BENCH_SIZES (comma-separated item counts, the first the
// baseline; default 200,2000,10000).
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
import { fmt, median, PAGE_WAITS, SCRIPT_DEADLINE_MS } from '../page_timing.mjs';
import { writeShow } from './show.mjs';

// The harness reads NARVI_APP when it is imported, before this line runs: the binary is passed on.
const appBinary = process.argv[2] ? path.resolve(process.argv[2]) : undefined;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const steps = Number(process.env.NARVI_BENCH_STEPS ?? 15);
const SIZES = (process.env.NARVI_BENCH_SIZES ?? '200,2000,10000').split(',').map(Number);

// Goals the figures are compared with.
const GOAL_OPEN_MS = 2000;
const GOAL_EDIT_MS = 50;
// At 2,000 items an edit fits in one frame; at the largest size it costs at most twice the baseline's.
const GOAL_EDIT_2000_MS = 16;
const GOAL_EDIT_GROWTH = 2;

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

async function measure(xvfb, size, playRoot) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const app = await launchApp({ display: xvfb.display, home, ...(appBinary && { binary: appBinary }) });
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
    const results = Object.fromEntries(SIZES.map((size) => [size, []]));
    // Interleaved, so a change in the machine's load touches both sizes alike.
    for (let run = 0; run < runs; run++) {
      for (const size of SIZES) {
        const figures = await measure(xvfb, size, roots[size]);
        results[size].push(figures);
        console.log(
          `run ${run + 1}, ${String(size).padStart(5)} items: open ${fmt(figures.totalMs)}, from the hand-over ${fmt(figures.openMs)} (editor drawn ${fmt(figures.mountMs)}, ` +
            `canvas set up ${fmt(figures.setUpMs)}; backend load ${fmt(figures.loadMs)}), ` +
            `select ${fmt(figures.select)}, edit ${fmt(figures.edit)}, drop ${fmt(figures.drop)}, drag step ${fmt(figures.drag)}; ` +
            `${figures.nodes} nodes and ${figures.edges} edges drawn; copy of the unsaved show kept: ${figures.copyBytes} bytes`,
        );
      }
    }
    const keys = ['totalMs', 'openMs', 'loadMs', 'select', 'edit', 'drop', 'drag'];
    const summary = Object.fromEntries(
      SIZES.map((size) => [
        size,
        Object.fromEntries(keys.map((key) => [key, median(results[size].map((r) => r[key]))])),
      ]),
    );
    const base = SIZES[0];
    const largest = SIZES[SIZES.length - 1];
    console.log(`\nmedians of ${runs} launches (each action: median of ${steps} repeats); baseline ${base} items`);
    // Each goal: the size it applies to, its limit in ms, and how it is stated.
    const goals = {
      totalMs: [[largest, GOAL_OPEN_MS]],
      select: [[largest, GOAL_EDIT_MS]],
      edit: [
        [2000, GOAL_EDIT_2000_MS],
        [largest, GOAL_EDIT_MS],
        [largest, summary[base].edit * GOAL_EDIT_GROWTH, `${GOAL_EDIT_GROWTH}× the ${base}-item edit`],
      ],
      drop: [[largest, GOAL_EDIT_MS]],
      drag: [[largest, GOAL_EDIT_MS]],
    };
    const rows = [
      ['click on Open → canvas ready and painted', 'totalMs'],
      ['(of it: hand-over → canvas ready, painted)', 'openMs'],
      ['select a node → painted', 'select'],
      ['type a timeout → edge label painted', 'edit'],
      ['drop a library file (new item) → painted', 'drop'],
      ['one node drag step → painted', 'drag'],
      ['(backend: Open → hand-over)', 'loadMs'],
    ];
    let missed = false;
    for (const [label, key] of rows) {
      const figures = SIZES.map((size, i) =>
        i === 0
          ? `${size}: ${fmt(summary[size][key])}`
          : `${size}: ${fmt(summary[size][key])} (${(summary[size][key] / summary[base][key]).toFixed(2)}×)`,
      );
      console.log(`${label.padEnd(44)} ${figures.join('  ')}`);
      for (const [size, limit, stated = `${limit} ms`] of goals[key] ?? []) {
        if (!(size in summary)) continue;
        const value = summary[size][key];
        const met = value <= limit;
        if (!met) missed = true;
        console.log(
          `${''.padEnd(44)}   goal at ${size}: ≤ ${stated} — ${fmt(value).trim()}, ${(value / limit).toFixed(2)} of the goal: ${met ? 'met' : 'MISSED'}`,
        );
      }
    }
    if (missed) console.log('canvas_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
