// Checks of an installed copy (a prefix of `cmake --install`, or /usr from the Debian package):
// what the desktop's own validators say of the files, and what the files must agree on.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { repoRoot } from './harness.mjs';

export const APP_ID = 'org.narvi.Author';
export const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256];

const run = (command, args, options = {}) =>
  spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });

/** The keys of the desktop entry's main group. */
function desktopEntry(text) {
  const entry = {};
  let inMain = false;
  for (const line of text.split('\n')) {
    if (/^\[.*\]$/.test(line)) inMain = line === '[Desktop Entry]';
    else if (inMain && line.includes('=')) entry[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return entry;
}

/** Width and height from a PNG's header. */
function pngSize(bytes) {
  if (bytes.subarray(1, 4).toString('latin1') !== 'PNG') return null;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** The command names that `narvi-invoke --help` lists. */
export function helpCommands(invoke) {
  const help = run(invoke, ['--help']);
  const listing = help.stdout.split('Commands:\n')[1] ?? '';
  return listing
    .split('\n')
    .filter(Boolean)
    .map((line) => line.trim());
}

/**
 * Everything wrong with the files installed below `prefix`, as texts; an empty list means the
 * installed copy is sound.
 */
export function installedFileProblems(prefix) {
  const problems = [];
  const share = path.join(prefix, 'share');
  const invoke = path.join(prefix, 'bin', 'narvi-invoke');

  const desktopFile = path.join(share, 'applications', `${APP_ID}.desktop`);
  const validated = run('desktop-file-validate', [desktopFile]);
  if (validated.status !== 0 || validated.stdout.trim() || validated.stderr.trim())
    problems.push(`desktop-file-validate: ${validated.status} ${validated.stdout}${validated.stderr}`);
  const entry = desktopEntry(fs.readFileSync(desktopFile, 'utf8'));
  const wanted = {
    Type: 'Application',
    Exec: 'narvi-author',
    Icon: APP_ID,
    StartupNotify: 'true',
    StartupWMClass: 'narvi-author',
    Terminal: 'false',
  };
  for (const [key, value] of Object.entries(wanted))
    if (entry[key] !== value) problems.push(`desktop entry: ${key} is ${entry[key]}, not ${value}`);
  for (const key of ['Name', 'GenericName', 'Comment', 'Categories'])
    if (!entry[key]) problems.push(`desktop entry: no ${key}`);
  if (!fs.existsSync(path.join(prefix, 'bin', entry.Exec ?? '')))
    problems.push(`desktop entry: Exec ${entry.Exec} is not installed beside it`);

  const metainfoFile = path.join(share, 'metainfo', `${APP_ID}.metainfo.xml`);
  const appstream = run('appstreamcli', ['validate', '--no-net', '--no-color', metainfoFile]);
  if (appstream.status !== 0)
    problems.push(`appstreamcli validate: ${appstream.status} ${appstream.stdout}${appstream.stderr}`);
  const metainfo = fs.readFileSync(metainfoFile, 'utf8');
  const version = /^narvi-invoke (\S+)\n$/.exec(run(invoke, ['--version']).stdout)?.[1];
  if (!version) problems.push('narvi-invoke --version names no version');
  const expectations = [
    [`<id>${APP_ID}</id>`, 'its id'],
    [`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`, 'the desktop entry as launchable'],
    ['<content_rating type="oars-1.1"', 'a content rating'],
    [`<release version="${version}"`, `a release of the programs' version ${version}`],
    ['<summary>', 'a summary'],
    ['<description>', 'a description'],
  ];
  for (const [text, what] of expectations) if (!metainfo.includes(text)) problems.push(`metainfo: lacks ${what}`);

  const icons = path.join(share, 'icons', 'hicolor');
  for (const size of ICON_SIZES) {
    const file = path.join(icons, `${size}x${size}`, 'apps', `${APP_ID}.png`);
    const found = fs.existsSync(file) ? pngSize(fs.readFileSync(file)) : null;
    if (found?.width !== size || found?.height !== size)
      problems.push(`icon ${size}x${size}: ${found ? `${found.width}x${found.height}` : 'missing or not a PNG'}`);
  }
  const svg = path.join(icons, 'scalable', 'apps', `${APP_ID}.svg`);
  if (!fs.existsSync(svg) || !fs.readFileSync(svg).equals(fs.readFileSync(path.join(repoRoot, 'page/public/icon.svg'))))
    problems.push("scalable icon: not the page's icon");

  const manFile = path.join(share, 'man', 'man1', 'narvi-invoke.1.gz');
  const man = zlib.gunzipSync(fs.readFileSync(manFile)).toString('utf8');
  const groff = run('groff', ['-man', '-Tutf8', '-ww', '-z'], { input: man });
  if (groff.status !== 0 || groff.stderr.trim()) problems.push(`manual page: groff says ${groff.stderr}`);
  const section = /\n\.SH COMMANDS\n([\s\S]*?)\n\.SH /.exec(man)?.[1] ?? '';
  const listed = [...section.matchAll(/\\fB([a-z_]+)\\fR/g)].map((m) => m[1]);
  const commands = helpCommands(invoke);
  if (commands.length === 0 || listed.join(' ') !== commands.join(' '))
    problems.push(`manual page: lists ${listed.join(' ')}; narvi-invoke --help lists ${commands.join(' ')}`);
  return problems;
}

/**
 * The X window's WM_CLASS (instance, class) and the sizes of the icons in its _NET_WM_ICON.
 */
export function windowIdentity(display, windowId) {
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', DISPLAY: display };
  const wmClass = run('xprop', ['-id', windowId, '-notype', 'WM_CLASS'], { env });
  const classes = [...wmClass.stdout.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
  // Raw numbers: width, height, then width × height pixels, for every icon in turn.
  const icon = run('xprop', ['-id', windowId, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+\n', '_NET_WM_ICON'], {
    env,
  });
  const numbers = (icon.stdout.split('=')[1] ?? '').split(',').map((n) => Number(n.trim()));
  const iconSizes = [];
  for (let i = 0; i + 1 < numbers.length && numbers[i] > 0; i += 2 + numbers[i] * numbers[i + 1]) {
    if (numbers[i] === numbers[i + 1]) iconSizes.push(numbers[i]);
    else iconSizes.push(`${numbers[i]}x${numbers[i + 1]}`);
  }
  return { wmClass: classes, iconSizes };
}
