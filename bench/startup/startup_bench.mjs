// Start-up of the real app against WebKitGTK's own MiniBrowser, both measured from outside by the
// same probe (bench/startup/paint_probe.c): the time from exec to the first frame that shows
// content in the middle of the window (for the app: the play-root picker), and the memory of all
// processes (the program and its WebKit helpers, RSS and PSS summed) after 5 s idle. MiniBrowser
// shows a static page of the same size and look: the picker's markup with the app's own style
// sheet, no script. Runs alternate between the two; medians are compared. Goals: at most 0.75 of
// MiniBrowser's time to the first paint and of its idle PSS. Both draw as they choose themselves;
// without a GPU render node the app draws without composition.
//
// Usage: node bench/startup/startup_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (default 5).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { appEnvironment, makeHome, makeTempDir, startXvfb } from '../../tests/e2e/harness.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const appBinary = path.resolve(process.argv[2] ?? path.join(repoRoot, 'build-bench/narvi-author'));
const probe = path.join(path.dirname(appBinary), 'paint_probe');
const pageDist = path.join(path.dirname(appBinary), 'page-dist');
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 5);
const IDLE_SECONDS = 5;
// The figures with a goal, as a ratio to MiniBrowser's.
const GOALS = { paint: 0.75, pss: 0.75 };

function miniBrowser() {
  const out = spawnSync('pkg-config', ['--variable=libdir', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  const candidates = [
    path.join(out.stdout.trim(), 'webkit2gtk-4.1/MiniBrowser'),
    '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
  ];
  return candidates.find((file) => fs.existsSync(file));
}

// The picker as the app first paints it, as one static file: markup and the built style sheet.
function staticPicker() {
  const assets = path.join(pageDist, 'assets');
  const css = fs
    .readdirSync(assets)
    .filter((name) => name.endsWith('.css'))
    .map((name) => fs.readFileSync(path.join(assets, name), 'utf8'))
    .join('\n');
  const html = `<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Narvi Author</title><style>${css}</style></head>
<body><div id="root"><div class="play-root-picker"><div class="play-root-picker__card">
<h1 class="play-root-picker__title">Narvi Author <span class="play-root-picker__tier-badge">Bloom</span></h1>
<p class="play-root-picker__subtitle">Open a play-root folder containing <code>videos/</code> and
<code>images/</code> subfolders, each with at least one file.</p>
<button type="button" class="play-root-picker__choose-btn">Choose play-root folder…</button>
<button type="button" class="play-root-picker__exit-btn">Exit</button>
</div></div></div></body></html>`;
  const file = path.join(makeTempDir('narvi-bench-startup-'), 'picker.html');
  fs.writeFileSync(file, html);
  return file;
}

function measure(display, command, args) {
  const home = makeHome();
  const result = spawnSync(probe, [String(IDLE_SECONDS), command, ...args], {
    env: appEnvironment(display, home),
    cwd: home.home,
    encoding: 'utf8',
    timeout: 120_000,
  });
  if (result.status !== 0) throw new Error(`${path.basename(command)}: no first paint (${result.stderr})`);
  return JSON.parse(result.stdout);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const browser = miniBrowser();
  if (!browser) throw new Error('MiniBrowser is missing (the libwebkit2gtk-4.1-0 package ships it)');
  for (const file of [appBinary, probe]) if (!fs.existsSync(file)) throw new Error(`${file} is missing`);
  const page = staticPicker();
  const xvfb = await startXvfb();
  try {
    const sides = {
      app: { command: appBinary, args: [], figures: [] },
      MiniBrowser: { command: browser, args: [`file://${page}`], figures: [] },
    };
    // One unmeasured launch of each first: both then start from a warm page cache.
    for (const side of Object.values(sides)) measure(xvfb.display, side.command, side.args);
    for (let run = 0; run < runs; run++)
      for (const side of Object.values(sides)) side.figures.push(measure(xvfb.display, side.command, side.args));

    const summary = {};
    for (const [name, side] of Object.entries(sides)) {
      summary[name] = {
        paint: median(side.figures.map((f) => f.paint_ms)),
        rss: median(side.figures.map((f) => f.rss_kib)) / 1024,
        pss: median(side.figures.map((f) => f.pss_kib)) / 1024,
        processes: median(side.figures.map((f) => f.processes)),
      };
      const s = summary[name];
      console.log(
        `${name.padEnd(12)} first paint ${s.paint.toFixed(0).padStart(5)} ms   ` +
          `RSS ${s.rss.toFixed(1).padStart(6)} MiB   PSS ${s.pss.toFixed(1).padStart(6)} MiB   (${s.processes} processes)`,
      );
    }
    const ratio = (key) => summary.app[key] / summary.MiniBrowser[key];
    let missed = false;
    for (const [key, label] of [
      ['paint', 'start-up time'],
      ['rss', 'idle RSS'],
      ['pss', 'idle PSS'],
    ]) {
      const goal = GOALS[key];
      const met = goal === undefined || ratio(key) <= goal;
      if (!met) missed = true;
      console.log(
        `${label.padEnd(14)} ratio ${ratio(key).toFixed(2)}` +
          (goal === undefined ? '' : ` (goal ≤ ${goal}: ${met ? 'met' : 'MISSED'})`),
      );
    }
    if (missed) console.log('startup: a goal was missed');
  } finally {
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(`startup bench: ${error.message}`);
  process.exit(1);
});
