// Memory of the real app with a show open and idle: a 10,000-item show against a 200-item one, in
// one run. Each launch opens its show as a user would (the picker's "Open" on the last play-root),
// waits for the canvas to be painted and then idle, and sums RSS and PSS over the app and all its
// WebKit processes (the driver that launched it is left out). Launches alternate between the two
// sizes; medians are compared.
//
// The app is driven through WebDriver, under which it keeps WebKit's composition for the driver's
// screenshots. Without a render node a user's app draws without it, so there this benchmark asks
// WebKit for the same through the environment (it takes no screenshot) and measures what users get.
//
// Usage: node bench/show_memory/show_memory_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (launches per size, default 3).
import fs from 'node:fs';
import path from 'node:path';
import {
  launchApp,
  listProcesses,
  makeHome,
  makeTempDir,
  startXvfb,
  waitForElement,
  withDeadline,
  writeSettings,
} from '../../tests/e2e/harness.mjs';
import { writeShow } from '../canvas_page/show.mjs';
import { median, PAGE_WAITS, SCRIPT_DEADLINE_MS } from '../page_timing.mjs';

const appBinary = process.argv[2] ? path.resolve(process.argv[2]) : undefined;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const SIZES = [200, 10000];
const IDLE_MS = 5000;

const hasRenderNode = () => {
  try {
    return fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
};

// Clicks "Open" on the picker's last play-root and answers once the canvas is ready and painted.
const OPEN_SCRIPT = `
const done = arguments[arguments.length - 1];
${PAGE_WAITS}
(async () => {
  document.querySelector('.play-root-picker__secondary-btn').click();
  await waitFor(() => document.querySelector('.canvas-panel') && !document.querySelector('.canvas-panel__loading'));
  await afterPaint();
  done({ items: document.querySelectorAll('.react-flow__node').length });
})().catch((error) => done({ error: String(error) }));`;

const field = (text, key) => Number(text.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);

// RSS and PSS in KiB, summed over `root` and every process below it.
function treeMemory(root) {
  const all = listProcesses();
  const tree = new Set([root]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of all)
      if (!tree.has(p.pid) && tree.has(p.ppid)) {
        tree.add(p.pid);
        grown = true;
      }
  }
  const sum = { rss: 0, pss: 0, processes: 0 };
  for (const pid of tree) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    sum.rss += field(text, 'Rss');
    sum.pss += field(text, 'Pss');
    sum.processes++;
  }
  return sum;
}

async function measure(xvfb, size, playRoot, env) {
  const home = makeHome();
  writeSettings(home, { last_play_root: playRoot, recent_play_roots: [playRoot] });
  const app = await launchApp({ display: xvfb.display, home, env, ...(appBinary && { binary: appBinary }) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__secondary-btn');
    const open = await withDeadline(driver.executeAsyncScript(OPEN_SCRIPT), SCRIPT_DEADLINE_MS, 'open');
    if (open.error) throw new Error(`opening ${size} items: ${open.error}`);
    await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
    const main = listProcesses().find((p) => p.pgid === app.server.pid && p.name === 'narvi-author');
    if (!main) throw new Error(`opening ${size} items: the app's process is gone`);
    const memory = treeMemory(main.pid);
    if (memory.processes < 3) throw new Error(`only ${memory.processes} processes of the app were found`);
    return memory;
  } finally {
    await app.close();
  }
}

async function main() {
  const env = hasRenderNode() ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const xvfb = await startXvfb();
  try {
    const roots = Object.fromEntries(
      SIZES.map((size) => {
        const root = makeTempDir(`narvi-bench-show-memory-${size}-`);
        writeShow(root, size);
        return [size, root];
      }),
    );
    const results = Object.fromEntries(SIZES.map((size) => [size, []]));
    // Interleaved, so a change in the machine's load touches both sizes alike.
    for (let run = 0; run < runs; run++)
      for (const size of SIZES) {
        const memory = await measure(xvfb, size, roots[size], env);
        results[size].push(memory);
        console.log(
          `run ${run + 1}, ${String(size).padStart(5)} items: RSS ${(memory.rss / 1024).toFixed(1).padStart(6)} MiB, ` +
            `PSS ${(memory.pss / 1024).toFixed(1).padStart(6)} MiB (${memory.processes} processes)`,
        );
      }
    const summary = Object.fromEntries(
      SIZES.map((size) => [
        size,
        { rss: median(results[size].map((m) => m.rss)) / 1024, pss: median(results[size].map((m) => m.pss)) / 1024 },
      ]),
    );
    const [small, large] = SIZES;
    for (const size of SIZES)
      console.log(
        `${String(size).padStart(5)} items open and idle: RSS ${summary[size].rss.toFixed(1).padStart(6)} MiB, ` +
          `PSS ${summary[size].pss.toFixed(1).padStart(6)} MiB`,
      );
    console.log(
      `${large} against ${small} items: PSS ratio ${(summary[large].pss / summary[small].pss).toFixed(2)}, ` +
        `RSS ratio ${(summary[large].rss / summary[small].rss).toFixed(2)}` +
        (env.WEBKIT_DISABLE_COMPOSITING_MODE ? ' (drawn without composition, as without a GPU)' : ''),
    );
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(`show memory bench: ${error.message}`);
  process.exit(1);
});
