// The library panel inside the real app on a play-root of 10,000 videos and 10,000 images: the
// time from "Open" to the library drawn, from scrolling the Videos list to its end to the frame
// that shows its last file, from a pointer over an entry to its preview shown, from a drop of
// an entry on the canvas to its node painted, and from a keystroke in the filter to both lists
// painted narrowed.
//
// Given two builds, both open the big library, launched in turn so that a change in the machine's
// load touches both alike, and B is printed against A. Given one build, a library of 100 files
// per folder (every entry drawn) is the baseline the big one and one of 150,000 files per folder
// are printed against. Every launch is made in both drawing modes, composited and not (see
// DRAWING_MODES), printed side by side; the goals hold in each mode: those of the actions for
// the big library, the filter's keystroke's at 150,000 files per folder.
//
// Usage: node bench/library_page/library_page_bench.mjs path/to/narvi-author [path/to/other/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per build or size and mode, default 5), NARVI_BENCH_STEPS
// (repeats of each action per launch, default 10), NARVI_BENCH_MODES (see DRAWING_MODES),
// NARVI_BENCH_TRACE (print each phase).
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

const binaries = process.argv.slice(2, 4).map((file) => path.resolve(file));
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 5);
const steps = Number(process.env.NARVI_BENCH_STEPS ?? 10);
const BIG = 10_000;
const SMALL = 100;
const HUGE = 150_000;
const MODES = drawingModes();

// The figures printed, in order: what is timed, and its key in a launch's figures.
const FIGURES = [
  ['Open → library drawn and painted', 'openMs'],
  ['(hand-over to the editor → library painted)', 'handOverMs'],
  ['scroll Videos to the end → painted', 'scroll'],
  ['hover an entry → preview painted', 'hover'],
  ['drop an entry on the canvas → node painted', 'drop'],
  ['a key in the filter → lists painted', 'filter'],
];

// The goals by files per folder, each a median in ms that must hold in every drawing mode: in
// the big library every action is painted within two frames; at 150,000 files per folder a
// keystroke in the filter repaints the lists within 50 ms.
const GOALS = {
  [BIG]: { scroll: 33, hover: 33, drop: 33 },
  [HUGE]: { filter: 50 },
};

/** A play-root of `count` empty videos and as many empty images, and an empty show. */
function writeLibrary(count) {
  const root = writeMediaFolders('library', count, 5);
  fs.writeFileSync(path.join(root, 'playlist.nvl'), '{}');
  return root;
}

// Shared by the page scripts: resolves after the next frame has been drawn, or once a check holds.
const HELPERS = `${PAGE_WAITS}
const entries = (section) => [...document.querySelectorAll('.library-panel__list')[section].querySelectorAll('.library-panel__item')];
const nameOf = (entry) => entry.querySelector('.library-panel__item-name').textContent;`;

// Clicks "Open" on the picker's last-used play-root and times the library drawn and painted, from
// the click (the backend's scan included) and from the hand-over to the editor.
const OPEN_SCRIPT = `
const [count, done] = arguments;
${HELPERS}
(async () => {
  const times = {};
  await clickOpen(times);
  const counts = () => [...document.querySelectorAll('.library-panel__count')].map((e) => e.textContent).join();
  await waitFor(() => counts() === count + ',' + count && document.querySelectorAll('.library-panel__item').length > 0);
  await afterPaint();
  times.drawn = performance.now();
  done({ openMs: times.drawn - times.click, handOverMs: times.drawn - times.handOver,
         drawn: document.querySelectorAll('.library-panel__item').length });
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

// Each action once per step, timed from just before its event to the frame that shows it.
const ACTIONS_SCRIPT = `
const [steps, count, done] = arguments;
${HELPERS}
(async () => {
  const panel = document.querySelector('.library-panel');
  const header = document.querySelector('.library-panel__header');
  // The scan sorts by name, not by number: past 99,999 the longer names sort among the shorter.
  let last = '';
  for (let i = 0; i < count; i++) {
    const name = 'clip-' + String(i).padStart(5, '0') + '.mp4';
    if (name > last) last = name;
  }
  const result = { scroll: [], hover: [], drop: [] };

  // The Videos list's end at the bottom of the panel's view.
  const videosEnd = () => {
    const list = document.querySelectorAll('.library-panel__list')[0];
    const view = panel.getBoundingClientRect();
    return list.getBoundingClientRect().bottom - view.top - panel.clientTop + panel.scrollTop - panel.clientHeight;
  };
  const lastInView = () => {
    const entry = entries(0).find((e) => nameOf(e) === last);
    if (!entry) return false;
    const box = entry.getBoundingClientRect();
    const view = panel.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom + 1;
  };
  for (let i = 0; i < steps; i++) {
    panel.scrollTop = 0;
    await waitFor(() => entries(0).length > 0 && nameOf(entries(0)[0]) === 'clip-00000.mp4');
    await afterPaint();
    await afterPaint();
    const start = performance.now();
    panel.scrollTop = videosEnd();
    await waitFor(lastInView);
    await afterPaint();
    result.scroll.push(performance.now() - start);
  }

  // The pointer comes onto an entry in view (from outside the page, as React reads a pointer
  // that enters) and moves over it; it leaves onto the header before the next one.
  const view = panel.getBoundingClientRect();
  const inView = () => entries(0).filter((e) => {
    const box = e.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom;
  });
  for (let i = 0; i < steps; i++) {
    const shown = inView();
    const entry = shown[(i * 3) % shown.length];
    const box = entry.getBoundingClientRect();
    const point = { bubbles: true, cancelable: true, view: window, clientX: box.left + 40, clientY: box.top + box.height / 2 };
    const start = performance.now();
    entry.dispatchEvent(new MouseEvent('mouseover', { ...point, relatedTarget: null }));
    entry.dispatchEvent(new MouseEvent('mousemove', point));
    await waitFor(() => document.querySelector('.library-panel__preview'));
    await afterPaint();
    result.hover.push(performance.now() - start);
    entry.dispatchEvent(new MouseEvent('mouseout', { ...point, relatedTarget: header }));
    header.dispatchEvent(new MouseEvent('mouseover', { ...point, relatedTarget: entry }));
    await waitFor(() => !document.querySelector('.library-panel__preview'));
    await afterPaint();
  }

  // A drag from an entry in view onto the canvas, as real drag events dispatched in the page.
  const pane = document.querySelector('.react-flow__pane').getBoundingClientRect();
  const nodes = () => document.querySelectorAll('.react-flow__node').length;
  for (let i = 0; i < steps; i++) {
    const shown = inView();
    const entry = shown[(i * 5) % shown.length];
    const dataTransfer = new DataTransfer();
    const fire = (target, type, at = {}) =>
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer, ...at }));
    const at = { clientX: pane.left + pane.width * (0.15 + 0.07 * (i % 10)), clientY: pane.top + pane.height * (0.2 + 0.06 * (i % 10)) };
    const before = nodes();
    const start = performance.now();
    fire(entry, 'dragstart');
    const under = document.elementFromPoint(at.clientX, at.clientY);
    fire(under, 'dragenter', at);
    fire(under, 'dragover', at);
    fire(under, 'drop', at);
    fire(entry, 'dragend');
    await waitFor(() => nodes() > before);
    await afterPaint();
    result.drop.push(performance.now() - start);
  }
  done(result);
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

// Keystrokes in the filter as a user types them, each timed from its input to the frame that
// shows both sections narrowed: their counts and first entries are worked out beforehand from
// the names the play-root was written with. One page script per keystroke, so that none runs
// long on a busy machine.
const FILTER_TEXTS = [
  'c',
  'cl',
  'cli',
  'clip',
  'clip-',
  'clip-0',
  'clip-01',
  'clip-012',
  'clip-0123',
  '',
  '9',
  '99',
  '999',
  '',
];
const FILTER_SETUP_SCRIPT = `
const [count, texts, done] = arguments;
${HELPERS}
(async () => {
  const pad = (i) => String(i).padStart(5, '0');
  // In the scan's order: the names are ASCII and in lower case, so code unit order is byte order.
  const folders = ['clip-', 'still-'].map((stem, k) =>
    Array.from({ length: count }, (_, i) => stem + pad(i) + (k ? '.png' : '.mp4')).sort());
  // Each section's count, then the Videos' first entry (at the top of the panel) or its empty
  // line, and the Images' empty line (its entries may lie below the view, and are not drawn).
  window.__filterExpected = texts.map((text) => folders.map((names, k) => {
    const matches = names.filter((name) => name.includes(text));
    const counted = text === '' ? String(count) : matches.length + ' of ' + count;
    return counted + (matches.length === 0 ? ' No match' : k === 0 ? ' ' + matches[0] : '');
  }).join('|'));
  // Focused as a user's click does, and given the frames that follow.
  document.querySelector('.library-panel__filter').focus();
  await afterPaint();
  await afterPaint();
  done(null);
})().catch((error) => done({ error: String(error && error.stack || error) }));`;
const FILTER_KEY_SCRIPT = `
const [step, text, done] = arguments;
${HELPERS}
(async () => {
  const field = document.querySelector('.library-panel__filter');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const shown = () => [...document.querySelectorAll('.library-panel__section')].map((section, k) => {
    const empty = section.querySelector('.library-panel__empty')?.textContent;
    const first = k === 0 ? section.querySelector('.library-panel__item-name')?.textContent : undefined;
    return section.querySelector('.library-panel__count').textContent + (empty || first ? ' ' + (empty ?? first) : '');
  }).join('|');
  const wanted = window.__filterExpected[step];
  await afterPaint();
  const start = performance.now();
  setValue.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await waitFor(() => shown() === wanted);
  await afterPaint();
  done(performance.now() - start);
})().catch((error) => done({ error: String(error && error.stack || error) }));`;

async function measure(xvfb, { binary, count, playRoot, label }, mode) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const app = await launchApp({ display: xvfb.display, home, binary, env: mode.env });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT, count), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`opening on ${label}, ${mode.name}: ${open.error}`);
    if (process.env.NARVI_BENCH_TRACE) console.log(label, mode.name, 'actions');
    const times = await withDeadline(
      driver.executeAsyncScript(ACTIONS_SCRIPT, steps, count),
      SCRIPT_DEADLINE_MS,
      'actions',
    );
    if (times.error) throw new Error(`actions on ${label}, ${mode.name}: ${times.error}`);
    if (process.env.NARVI_BENCH_TRACE) console.log(label, mode.name, 'filter');
    const setUp = await withDeadline(
      driver.executeAsyncScript(FILTER_SETUP_SCRIPT, count, FILTER_TEXTS),
      SCRIPT_DEADLINE_MS,
      'filter',
    );
    if (setUp?.error) throw new Error(`filter on ${label}, ${mode.name}: ${setUp.error}`);
    const filter = [];
    for (const [step, text] of FILTER_TEXTS.entries()) {
      const time = await withDeadline(
        driver.executeAsyncScript(FILTER_KEY_SCRIPT, step, text),
        SCRIPT_DEADLINE_MS,
        'filter',
      );
      if (time?.error) throw new Error(`filter on ${label}, ${mode.name}: ${time.error}`);
      filter.push(time);
    }
    return {
      ...open,
      scroll: median(times.scroll),
      hover: median(times.hover),
      drop: median(times.drop),
      filter: median(filter),
    };
  } finally {
    await app.close();
  }
}

async function main() {
  if (binaries.length === 0) {
    console.error('usage: library_page_bench.mjs path/to/narvi-author [path/to/other/narvi-author]');
    process.exit(2);
  }
  const big = writeLibrary(BIG);
  const cases =
    binaries.length === 2
      ? [
          { label: 'A', binary: binaries[0], count: BIG, playRoot: big },
          { label: 'B', binary: binaries[1], count: BIG, playRoot: big },
        ]
      : [
          { label: `${SMALL} files`, binary: binaries[0], count: SMALL, playRoot: writeLibrary(SMALL) },
          { label: `${BIG} files`, binary: binaries[0], count: BIG, playRoot: big },
          { label: `${HUGE} files`, binary: binaries[0], count: HUGE, playRoot: writeLibrary(HUGE) },
        ];
  if (binaries.length === 2) console.log(`A: ${binaries[0]}\nB: ${binaries[1]}\n${BIG} files per folder`);
  const xvfb = await startXvfb();
  try {
    // results[mode][case]: the figures of each launch.
    const results = MODES.map(() => cases.map(() => []));
    for (let run = 0; run < runs; run++) {
      // In turn, and the order of each run reversed from the last, so that none always comes first.
      const order = cases.map((_, index) => index);
      if (run % 2) order.reverse();
      for (const index of order) {
        for (const [m, mode] of MODES.entries()) {
          const figures = await measure(xvfb, cases[index], mode);
          results[m][index].push(figures);
          console.log(
            `run ${run + 1}, ${cases[index].label.padEnd(13)}, ${mode.name.padEnd(14)}: open ${fmt(figures.openMs)} ` +
              `(hand-over → drawn ${fmt(figures.handOverMs)}), ` +
              `scroll ${fmt(figures.scroll)}, hover ${fmt(figures.hover)}, drop ${fmt(figures.drop)}, ` +
              `filter key ${fmt(figures.filter)}; ${figures.drawn} entries drawn`,
          );
        }
      }
    }
    const summary = results.map((byCase) =>
      byCase.map((figures) => Object.fromEntries(FIGURES.map(([, key]) => [key, median(figures.map((f) => f[key]))]))),
    );
    console.log(
      `\nmedians of ${runs} launches per case and mode (each action: median of ${steps} repeats, ` +
        `a filter key of ${FILTER_TEXTS.length}); × against ${cases[0].label} in the same mode`,
    );
    const rows = FIGURES.flatMap(([label, key]) => [
      { heading: label },
      ...cases.map((c, index) => ({
        label: `${c.label.padStart(14)}`,
        values: summary.map((byCase) => byCase[index][key]),
        ...(index > 0 && { bases: summary.map((byCase) => byCase[0][key]) }),
        goal: GOALS[c.count]?.[key],
      })),
    ]);
    if (
      printSideBySide(
        MODES.map((mode) => mode.name),
        rows,
      )
    )
      console.log('library_page: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
