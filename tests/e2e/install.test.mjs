// Installed like a desktop application: `cmake --install` into a temporary prefix gives the
// programs, a valid launcher entry and AppStream metadata, the icons and the manual page, and the
// installed program starts to the picker on its own, with the class and icon its entry names.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  Screen,
  appBinary,
  entriesBelow,
  listProcesses,
  makeHome,
  makeTempDir,
  processesInGroup,
  repoRoot,
  startXvfb,
  waitForElement,
  withApp,
} from './harness.mjs';
import { APP_ID, ICON_SIZES, installedFileProblems, windowIdentity } from './installed.mjs';

const TEST_DEADLINE = { timeout: 180_000 };

const buildDir = path.dirname(appBinary);
const installable = fs.existsSync(path.join(buildDir, 'cmake_install.cmake'));
const skip = installable ? false : `${buildDir} is not a build folder to install from`;

let prefix;
let xvfb;
let screen;
before(async () => {
  if (!installable) return;
  prefix = makeTempDir('narvi-e2e-prefix-');
  // The build folder's manifest belongs to the developer's own install; this one leaves it alone.
  const manifest = path.join(buildDir, 'install_manifest.txt');
  const kept = fs.existsSync(manifest) ? fs.readFileSync(manifest) : null;
  try {
    execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  } finally {
    if (kept) fs.writeFileSync(manifest, kept);
    else fs.rmSync(manifest, { force: true });
  }
  xvfb = await startXvfb();
  screen = new Screen(xvfb.display);
});
after(async () => {
  await xvfb?.stop();
});

describe('cmake --install', { skip }, () => {
  test('installs the programs, the launcher entry, the icons, the metadata and the manual page, and nothing else', () => {
    const expected = [
      'bin/narvi-author',
      'bin/narvi-invoke',
      `share/applications/${APP_ID}.desktop`,
      ...ICON_SIZES.map((size) => `share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`),
      `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      'share/man/man1/narvi-invoke.1.gz',
      `share/metainfo/${APP_ID}.metainfo.xml`,
    ].sort();
    assert.deepEqual(
      entriesBelow(prefix).filter((entry) => !entry.endsWith('/')),
      expected,
    );
    for (const program of ['narvi-author', 'narvi-invoke']) {
      const file = path.join(prefix, 'bin', program);
      fs.accessSync(file, fs.constants.X_OK);
      // Nothing tells the installed programs to look into the build folder for libraries.
      const dynamic = execFileSync('readelf', ['-d', file], { encoding: 'utf8' });
      assert.doesNotMatch(dynamic, /\((RPATH|RUNPATH)\)/, `${program} carries a library path`);
    }
  });

  test('the launcher entry, the metadata, the icons and the manual page pass their checks', () => {
    assert.deepEqual(installedFileProblems(prefix), []);
  });

  test(
    "the installed app starts to the picker with the launcher's class and icon, using nothing of the build tree",
    TEST_DEADLINE,
    (t) => {
      const home = makeHome();
      const binary = path.join(prefix, 'bin', 'narvi-author');
      // Started from an unrelated folder, so that no relative path can reach the checkout either.
      return withApp(t, { screen, home, binary, cwd: home.home }, async (app) => {
        await waitForElement(app.driver, '.play-root-picker__card');
        const [window] = await screen.visibleWindows();
        assert.ok(window, 'no window is visible');
        const identity = await windowIdentity(screen.display, window);
        assert.deepEqual(identity.wmClass, ['narvi-author', 'narvi-author']);
        // The theme's icon at every size it was installed in, not the page's single 64 px one.
        for (const size of [16, 32, 48, 64, 128, 256])
          assert.ok(identity.iconSizes.includes(size), `no ${size} px icon: ${identity.iconSizes}`);

        const appPids = processesInGroup(app.server.pid).map((p) => p.pid);
        const inTree = (file) => file === repoRoot || file.startsWith(`${repoRoot}/`);
        const used = [];
        for (const pid of appPids) {
          const links = [];
          for (const name of ['exe', 'cwd']) links.push(safeReadlink(`/proc/${pid}/${name}`));
          for (const fd of safeReaddir(`/proc/${pid}/fd`)) links.push(safeReadlink(`/proc/${pid}/fd/${fd}`));
          const maps = safeRead(`/proc/${pid}/maps`);
          for (const line of maps.split('\n')) links.push(line.split(/\s+/).slice(5).join(' '));
          const name = listProcesses().find((p) => p.pid === pid)?.name;
          for (const file of links) if (file && inTree(file)) used.push(`${name}: ${file}`);
        }
        assert.ok(appPids.length >= 3, `the app's processes were not found: ${appPids}`);
        assert.deepEqual([...new Set(used)], [], 'the installed app uses files of the checkout');
      });
    },
  );
});

describe('scripts/uninstall.sh', { skip }, () => {
  test('removes every file that the install put into the prefix', () => {
    const out = execFileSync(path.join(repoRoot, 'scripts/uninstall.sh'), [prefix, buildDir], { encoding: 'utf8' });
    assert.deepEqual(
      entriesBelow(prefix).filter((entry) => !entry.endsWith('/')),
      [],
      out,
    );
  });
});

function safeReadlink(file) {
  try {
    return fs.readlinkSync(file);
  } catch {
    return null;
  }
}
function safeReaddir(dir) {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
}
function safeRead(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}
