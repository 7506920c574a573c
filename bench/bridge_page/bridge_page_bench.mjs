// The window's thread while the page sends copies of a show's unsaved changes, as it does every
// second or two while the user edits: the longest time the window does not answer, measured from
// outside by a probe that pings it as a window manager does (bench/bridge_page/ping_probe.c), while
// `keep_unsaved_copy` messages of a 40,000-item show arrive, against the same messages of a
// 200-item show in the same run, and against a quiet stretch with no messages. Each round sends a
// few copies through the page's relay, exactly as the page's client words them, one every 1.5 s.
// Rounds alternate between the sizes; medians are compared. Two figures per stall: its time, and
// the processor time the window's thread spent in it, which on a busy machine leaves out the time
// other programs had the processor. Goal: the window's thread never held longer than a frame
// (16 ms of its processor time) at 40,000 items.
//
// The probe goes next to the app (scripts/bench.sh builds both).
//
// Usage: node bench/bridge_page/bridge_page_bench.mjs [path/to/narvi-author]
// Environment: NARVI_BENCH_RUNS (rounds per size, default 3).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {
  launchApp,
  listProcesses,
  makeHome,
  makeTempDir,
  startXvfb,
  waitForElement,
  withDeadline,
} from '../../tests/e2e/harness.mjs';
import { generateShow } from '../canvas_page/show.mjs';
import { median, SCRIPT_DEADLINE_MS } from '../page_timing.mjs';

const appBinary = path.resolve(process.argv[2] ?? 'build-bench/narvi-author');
const probeBinary = path.join(path.dirname(appBinary), 'ping_probe');
const runs = Number(process.env.NARVI_BENCH_RUNS ?? 3);
const SIZES = [200, 40000];
const COPIES_PER_ROUND = 4;
const INTERVAL_MS = 1500;
const GOAL_MS = 16;

// Keeps the message's arguments as the page's client writes them, once per size.
const PREPARE_SCRIPT = `
const [playRoot, documentText] = arguments;
window.__benchArgs = JSON.stringify({ playRoot, digest: null, document: documentText });
return window.__benchArgs.length;`;

// Sends the copies through the relay with ids far above the page's own, one every interval (or
// once the previous one has been answered, if later), and answers with their replies.
const ROUND_SCRIPT = `
const [count, interval, done] = arguments;
(async () => {
  const replies = [];
  for (let i = 0; i < count; i++) {
    const started = performance.now();
    window.__benchId = (window.__benchId || 2000000000) + 1;
    const id = window.__benchId;
    const reply = new Promise((resolve) => {
      const onReply = (event) => {
        const detail = event.detail;
        if (typeof detail !== 'string' || !detail.startsWith(id + ':')) return;
        document.removeEventListener('narvi-bridge-reply', onReply);
        resolve(detail.slice(String(id).length + 1));
      };
      document.addEventListener('narvi-bridge-reply', onReply);
    });
    const message = '{"id":' + id + ',"kind":"command","name":"keep_unsaved_copy","args":' + window.__benchArgs + '}';
    document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail: message }));
    replies.push(await reply);
    const left = interval - (performance.now() - started);
    if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
  }
  done({ replies });
})().catch((error) => done({ error: String(error) }));`;

class Probe {
  constructor(pid, display) {
    this.child = spawn(probeBinary, [String(pid)], {
      env: { ...process.env, DISPLAY: display },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.lines = readline.createInterface({ input: this.child.stdout })[Symbol.asyncIterator]();
  }
  // The round trips since the last report.
  async report() {
    this.child.stdin.write('report\n');
    const { value, done } = await withDeadline(this.lines.next(), 10_000, 'ping probe report');
    if (done) throw new Error('the ping probe ended');
    return JSON.parse(value);
  }
  stop() {
    this.child.stdin.end();
  }
}

async function main() {
  if (!fs.existsSync(probeBinary)) throw new Error(`${probeBinary} is missing (scripts/bench.sh builds it)`);
  const xvfb = await startXvfb();
  const home = makeHome();
  const app = await launchApp({ display: xvfb.display, home, binary: appBinary });
  let probe;
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: SCRIPT_DEADLINE_MS });
    await waitForElement(driver, '.play-root-picker__choose-btn');
    const main = listProcesses().find((p) => p.pgid === app.server.pid && p.name === 'narvi-author');
    if (!main) throw new Error("the app's process was not found");
    probe = new Probe(main.pid, xvfb.display);
    await probe.report();

    const shows = SIZES.map((size) => {
      const playRoot = makeTempDir(`narvi-bench-bridge-${size}-`);
      return { size, playRoot, text: JSON.stringify(generateShow(size).playlist) };
    });
    const figures = (pings) => ({ time: pings.longest_ms[0] ?? 0, busy: pings.longest_busy_ms[0] ?? 0 });
    const results = Object.fromEntries(['quiet', ...SIZES].map((key) => [key, []]));
    const line = (what, pings) =>
      `${what}: longest stall ${pings.longest_ms[0]?.toFixed(1).padStart(6)} ms ` +
      `(then ${pings.longest_ms
        .slice(1)
        .map((ms) => ms.toFixed(1))
        .join(', ')}), ` +
      `its thread busy at most ${pings.longest_busy_ms[0]?.toFixed(1).padStart(6)} ms ` +
      `(then ${pings.longest_busy_ms
        .slice(1)
        .map((ms) => ms.toFixed(1))
        .join(', ')}); ` +
      `median ping ${pings.median_ms.toFixed(2)} ms (${pings.pings} pings)`;
    // Interleaved, so a change in the machine's load touches every size alike.
    for (let run = 0; run < runs; run++) {
      await new Promise((resolve) => setTimeout(resolve, COPIES_PER_ROUND * INTERVAL_MS));
      const quiet = await probe.report();
      results.quiet.push(figures(quiet));
      console.log(line(`run ${run + 1}, no messages          `, quiet));
      for (const show of shows) {
        const length = await driver.executeScript(PREPARE_SCRIPT, show.playRoot, show.text);
        await probe.report();
        const round = await withDeadline(
          driver.executeAsyncScript(ROUND_SCRIPT, COPIES_PER_ROUND, INTERVAL_MS),
          SCRIPT_DEADLINE_MS,
          'keeping copies',
        );
        const pings = await probe.report();
        if (round.error) throw new Error(`${show.size} items: ${round.error}`);
        const refused = round.replies.find((reply) => reply !== 'Rnull');
        if (refused) throw new Error(`${show.size} items: a copy was refused: ${refused.slice(0, 200)}`);
        results[show.size].push(figures(pings));
        console.log(
          line(
            `run ${run + 1}, ${String(show.size).padStart(5)} items, ${(length / 2 ** 20).toFixed(1).padStart(4)} MiB`,
            pings,
          ),
        );
      }
    }
    const summary = Object.fromEntries(
      Object.entries(results).map(([key, rounds]) => [
        key,
        { time: median(rounds.map((r) => r.time)), busy: median(rounds.map((r) => r.busy)) },
      ]),
    );
    for (const [key, label] of [['quiet', 'no messages'], ...SIZES.map((size) => [size, `${size} items`])])
      console.log(
        `${label.padEnd(12)}: longest stall ${summary[key].time.toFixed(1).padStart(6)} ms, ` +
          `thread busy ${summary[key].busy.toFixed(1).padStart(6)} ms (medians of ${runs} rounds)`,
      );
    const [small, large] = SIZES;
    console.log(
      `${large} against ${small} items: stall ratio ${(summary[large].time / summary[small].time).toFixed(2)}, ` +
        `busy ratio ${(summary[large].busy / summary[small].busy).toFixed(2)}; against no messages: ` +
        `stall ratio ${(summary[large].time / summary.quiet.time).toFixed(2)}, ` +
        `busy ratio ${(summary[large].busy / summary.quiet.busy).toFixed(2)}`,
    );
    console.log(
      `goal: the window's thread busy at most ${GOAL_MS} ms at a stretch at ${large} items: ` +
        `${summary[large].busy <= GOAL_MS ? 'met' : 'NOT met'} (${summary[large].busy.toFixed(1)} ms)`,
    );
  } finally {
    probe?.stop();
    await app.close();
    await xvfb.stop();
  }
}

main().catch((error) => {
  console.error(`bridge page bench: ${error.message}`);
  process.exit(1);
});
