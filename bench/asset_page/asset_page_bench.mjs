// The media scheme inside the real app: the page fetch()es a large play-root file through the
// `asset` scheme and reads the body to its end, and in the same run reads as many bytes from the
// scheme's in-memory answer (same worker, headers and finish path, no file), WebKit's own ceiling
// for a custom scheme. Figures are ratios against that baseline, plus the growth of the app's
// resident memory while streaming, and, for context, the ratio to `cat FILE > /dev/null`.
//
// Usage: node bench/asset_page/asset_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_MIB (file size, default 1024), NARVI_BENCH_RUNS (default 3).
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import {
  freePort,
  listProcesses,
  makeTempDir,
  pollUntil,
  spawnGroup,
  startXvfb,
  stopGroup,
  withDeadline,
} from '../../tests/e2e/harness.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const appBinary = path.resolve(process.argv[2] ?? path.join(repoRoot, 'build-bench/narvi-author'));
const MIB = 1024 * 1024;
const fileBytes = Number(process.env.NARVI_BENCH_MIB ?? 1024) * MIB;
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);

// Deadlines only turn a hang into an error; nothing is judged by them.
const CALL_DEADLINE_MS = 60_000;
const STREAM_DEADLINE_MS = 600_000;
const SAMPLE_INTERVAL_MS = 10;

// Goals the figures are compared with.
const GOAL_THROUGHPUT_RATIO = 0.8;
const GOAL_RSS_GROWTH_MIB = 32;

function driverAnswers(port) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/status', timeout: 2000 }, (response) => {
      response.resume();
      resolve(response.statusCode === 200);
    });
    request.on('error', () => resolve(false));
    request.on('timeout', () => request.destroy());
  });
}

// ---------------------------------------------------------------------------------------------
// Memory figures of a process, in KiB.

function memoryStatus(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/status`, 'latin1');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
    return { rss: field('VmRSS'), hwm: field('VmHWM') };
  } catch {
    return { rss: NaN, hwm: NaN };
  }
}

// User plus system CPU time of a process so far, in milliseconds.
const TICK_MS = 1000 / Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim() || 100);
function cpuMs(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
  } catch {
    return NaN;
  }
}

// Lets VmHWM tell the peak of one run alone. Linux resets it to the current RSS on "5".
function resetPeak(pid) {
  try {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

// Watches a set of processes while a run streams: the resident size just before, and the peak
// during the run from VmHWM (reset first) and from frequent samples of VmRSS, whichever is higher.
class PeakWatch {
  constructor(pids) {
    this.pids = pids;
    this.before = pids.map((pid) => memoryStatus(pid).rss);
    this.hwmReset = pids.map((pid) => resetPeak(pid));
    this.peak = [...this.before];
    this.cpuBefore = pids.map((pid) => cpuMs(pid));
    this.timer = setInterval(() => this.sample(), SAMPLE_INTERVAL_MS);
  }

  sample() {
    this.pids.forEach((pid, i) => {
      const { rss } = memoryStatus(pid);
      if (rss > this.peak[i]) this.peak[i] = rss;
    });
  }

  // Growth of each process in KiB.
  stop() {
    clearInterval(this.timer);
    this.sample();
    this.cpu = this.pids.map((pid, i) => cpuMs(pid) - this.cpuBefore[i]);
    this.peak = this.pids.map((pid, i) => {
      const { hwm } = memoryStatus(pid);
      return this.hwmReset[i] && hwm > this.peak[i] ? hwm : this.peak[i];
    });
    return this.pids.map((pid, i) => this.peak[i] - this.before[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// The file, cat, and the page's side.

// Real bytes on disk (a sparse file would read as zeros from nowhere): a random block written
// over and over, each copy marked with its index so that no two blocks are the same.
function writeMediaFile(file, size) {
  const block = crypto.randomBytes(8 * MIB);
  const fd = fs.openSync(file, 'w');
  try {
    for (let offset = 0, index = 0; offset < size; offset += block.length, index++) {
      block.writeUInt32LE(index, 0);
      fs.writeSync(fd, block, 0, Math.min(block.length, size - offset));
    }
  } finally {
    fs.closeSync(fd);
  }
}

function timeCat(file) {
  const devNull = fs.openSync('/dev/null', 'w');
  try {
    const start = process.hrtime.bigint();
    const result = spawnSync('cat', [file], { stdio: ['ignore', devNull, 'inherit'] });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (result.status !== 0) throw new Error(`cat ${file} failed`);
    return ms;
  } finally {
    fs.closeSync(devNull);
  }
}

// Reads the whole body as a stream, counting bytes and keeping none.
const STREAM_SCRIPT = `
const [url, range, done] = arguments;
(async () => {
  const start = performance.now();
  const response = await fetch(url, range ? { headers: { Range: range } } : {});
  const reader = response.body.getReader();
  let bytes = 0;
  let chunks = 0;
  for (;;) {
    const { done: end, value } = await reader.read();
    if (end) break;
    bytes += value.byteLength;
    chunks += 1;
  }
  done({ status: response.status, bytes, chunks, ms: performance.now() - start });
})().catch((error) => done({ error: String(error) }));`;

// The page's command bridge, as the page's own client uses it.
const BRIDGE_SCRIPT = `
const [id, message, done] = arguments;
const onReply = (event) => {
  const detail = String(event.detail);
  if (!detail.startsWith(id + ':')) return;
  document.removeEventListener('narvi-bridge-reply', onReply);
  done(detail.slice(String(id).length + 1));
};
document.addEventListener('narvi-bridge-reply', onReply);
document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail: message }));`;

let nextBridgeId = 900_000_000;
async function callCommand(driver, name, args) {
  const id = nextBridgeId++;
  const message = JSON.stringify({ id, kind: 'command', name, args });
  const reply = await withDeadline(driver.executeAsyncScript(BRIDGE_SCRIPT, id, message), CALL_DEADLINE_MS, name);
  if (!reply.startsWith('R')) throw new Error(`${name} failed: ${reply}`);
  return JSON.parse(reply.slice(1));
}

async function stream(driver, url, expectedBytes, range = null) {
  const answer = await withDeadline(
    driver.executeAsyncScript(STREAM_SCRIPT, url, range),
    STREAM_DEADLINE_MS,
    `fetch ${url}`,
  );
  if (answer.error) throw new Error(`fetch ${url}: ${answer.error}`);
  if (answer.status !== (range ? 206 : 200) || answer.bytes !== expectedBytes)
    throw new Error(`fetch ${url}: status ${answer.status}, ${answer.bytes} bytes instead of ${expectedBytes}`);
  return answer;
}

// ---------------------------------------------------------------------------------------------

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const mibPerSecond = (bytes, ms) => bytes / MIB / (ms / 1000);
const fmt = (value, digits = 1) => value.toFixed(digits);
// Two decimals, or two significant digits for ratios far below one.
const fmtRatio = (value) => (value >= 0.1 ? value.toFixed(2) : value.toPrecision(2));

async function main() {
  if (!fs.existsSync(appBinary)) throw new Error(`${appBinary} does not exist; build it first`);
  if (!(fileBytes > 0) || !(runs > 0)) throw new Error('NARVI_BENCH_MIB and NARVI_BENCH_RUNS must be positive');

  // Removed at exit by the harness, and at the end of the run below.
  const work = makeTempDir('narvi-asset-page-bench-');
  const playRoot = path.join(work, 'show');
  const home = path.join(work, 'home');
  for (const dir of [path.join(playRoot, 'videos'), path.join(playRoot, 'images'), home])
    fs.mkdirSync(dir, { recursive: true });
  const file = path.join(playRoot, 'videos', 'clip.mp4');
  writeMediaFile(file, fileBytes);
  timeCat(file); // into the page cache before anything is timed

  let driver;
  let driverGroup;
  let xvfb;
  try {
    xvfb = await startXvfb();
    const port = await freePort();
    const env = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      DISPLAY: xvfb.display,
      GSETTINGS_BACKEND: 'memory',
      NO_AT_BRIDGE: '1',
      NARVI_AUTOMATION: '1',
      NARVI_BENCH_MEMORY_BASELINE: '1',
    };
    driverGroup = spawnGroup('WebKitWebDriver', [`--port=${port}`], { env, cwd: home });
    if (!(await pollUntil(() => driverAnswers(port), 20_000, 50)))
      throw new Error(`WebKitWebDriver did not start: ${driverGroup.stderr()}`);

    driver = await withDeadline(
      new Builder()
        .usingServer(`http://127.0.0.1:${port}/`)
        .withCapabilities({
          browserName: 'narvi-author',
          'webkitgtk:browserOptions': { binary: appBinary, args: [] },
        })
        .build(),
      CALL_DEADLINE_MS,
      'new session',
    );
    await driver.manage().setTimeouts({ script: STREAM_DEADLINE_MS });
    await pollUntil(async () => (await driver.executeScript('return document.readyState')) === 'complete', 20_000);
    await callCommand(driver, 'register_play_root_asset_scope', { path: playRoot });

    const processes = listProcesses().filter((p) => p.pgid === driverGroup.pid);
    const app = processes.find((p) => p.name === 'narvi-author');
    if (!app) throw new Error('the app process was not found in the driver group');
    const webProcesses = processes.filter((p) => p.ppid === app.pid && p.name.startsWith('WebKitWebProces'));
    const pids = [app.pid, ...webProcesses.map((p) => p.pid)];

    const variants = {
      file: `asset://localhost/${encodeURIComponent(file)}`,
      baseline: `asset://localhost/${encodeURIComponent(`/.narvi-bench/memory/${fileBytes}`)}`,
    };
    const appAtStart = memoryStatus(app.pid).rss;
    let appHighest = appAtStart;

    // A short untimed pass of each, so that one-time costs (worker threads, the page's first
    // stream) are not charged to the first timed run; the file's through a range, which is
    // served by the same stream.
    const warmBytes = Math.min(fileBytes, 64 * MIB);
    await stream(driver, variants.file, warmBytes, `bytes=0-${warmBytes - 1}`);
    await stream(driver, `asset://localhost/${encodeURIComponent(`/.narvi-bench/memory/${warmBytes}`)}`, warmBytes);

    const results = { file: [], baseline: [], cat: [] };
    for (let run = 0; run < runs; run++) {
      // Alternating, so that a slow spell of the machine does not fall on one variant only.
      const order = run % 2 ? ['baseline', 'file'] : ['file', 'baseline'];
      for (const variant of order) {
        const watch = new PeakWatch(pids);
        const answer = await stream(driver, variants[variant], fileBytes);
        const [appGrowth, ...webGrowth] = watch.stop();
        appHighest = Math.max(appHighest, watch.peak[0]);
        results[variant].push({
          ms: answer.ms,
          chunks: answer.chunks,
          appGrowth,
          webGrowth: webGrowth.length ? Math.max(...webGrowth) : NaN,
          appCpu: watch.cpu[0],
          webCpu: watch.cpu.slice(1).reduce((a, b) => a + b, 0),
        });
      }
      results.cat.push({ ms: timeCat(file) });
    }

    const ms = (variant) => median(results[variant].map((r) => r.ms));
    const mib = (kib) => fmt(kib / 1024);
    const list = (variant, key) => results[variant].map((r) => mib(r[key])).join(' ');
    const highest = (variant, key) => Math.max(...results[variant].map((r) => r[key]));
    const verdict = (met) => (met ? 'met' : 'NOT met');

    console.log(
      `asset scheme in the app's page: fetch() of ${fileBytes / MIB} MiB read to the end, median of ${runs} runs`,
    );
    for (const [variant, label] of [
      ['file', 'play-root file through the scheme'],
      ['baseline', 'in-memory answer of the same scheme'],
      ['cat', 'cat FILE > /dev/null (page cache)'],
    ]) {
      const each = results[variant].map((r) => fmt(r.ms, 0)).join(' ');
      console.log(
        `  ${label.padEnd(38)} ${fmt(ms(variant), 0).padStart(6)} ms ${fmt(mibPerSecond(fileBytes, ms(variant)), 0).padStart(6)} MiB/s  (runs: ${each} ms)`,
      );
    }
    const ratio = ms('baseline') / ms('file');
    console.log(
      `  throughput, file / in-memory baseline:  ${fmtRatio(ratio)}  (goal >= ${GOAL_THROUGHPUT_RATIO}: ${verdict(ratio >= GOAL_THROUGHPUT_RATIO)})`,
    );
    console.log(`  throughput, file / cat:                 ${fmtRatio(ms('cat') / ms('file'))}  (context)`);
    console.log(`  throughput, in-memory baseline / cat:   ${fmtRatio(ms('cat') / ms('baseline'))}  (context)`);

    // Each run against the resident size just before it: memory freed by an earlier run and kept
    // by the allocator is reused first, so this is a lower bound of what one stream needs.
    const growth = highest('file', 'appGrowth') / 1024;
    console.log(
      `  peak RSS growth of the app's process while streaming the file: ${fmt(growth)} MiB, highest of the runs  (goal <= ${GOAL_RSS_GROWTH_MIB} MiB: ${verdict(growth <= GOAL_RSS_GROWTH_MIB)})`,
    );
    console.log(
      `    per run, MiB: file ${list('file', 'appGrowth')}; in-memory baseline ${list('baseline', 'appGrowth')}`,
    );
    console.log(
      `    app's RSS: ${mib(appAtStart)} MiB before the first stream, ${mib(appHighest)} MiB at the highest, ${mib(memoryStatus(app.pid).rss)} MiB after the last`,
    );
    console.log(
      `  web process (context), peak RSS growth per run, MiB: file ${list('file', 'webGrowth')}; in-memory baseline ${list('baseline', 'webGrowth')}`,
    );
    for (const variant of ['file', 'baseline']) {
      const share = (key) => fmt((100 * median(results[variant].map((r) => r[key]))) / ms(variant), 0);
      console.log(
        `  CPU busy while streaming the ${variant} (% of one core, median): app ${share('appCpu')}, web process ${share('webCpu')}`,
      );
    }
    console.log(
      `  chunks the page's reader got per stream (median): file ${median(results.file.map((r) => r.chunks))}, in-memory baseline ${median(results.baseline.map((r) => r.chunks))}`,
    );
  } finally {
    if (driver) await withDeadline(driver.quit(), CALL_DEADLINE_MS, 'quit').catch(() => {});
    if (driverGroup) await stopGroup(driverGroup.pid);
    if (xvfb) await stopGroup(xvfb.pid);
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`asset page benchmark: ${error.stack ?? error}`);
    process.exit(1);
  },
);
