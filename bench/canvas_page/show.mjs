// Generated shows of any size, shaped like real ones: attract loops and kiosk branches as chains
// of `next` links that close into loops, serial jumps out of some items, images and videos mixed,
// a few reverse-paired videos, and one issue: the start item's reversed file is missing. Deterministic, so two runs load the same show.
import fs from 'node:fs';
import path from 'node:path';
import { pngBytes } from '../../tests/e2e/harness.mjs';

const CHAIN_LENGTH = 12;

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** The playlist of a show of `count` items (as written to playlist.nvl) and its media files. */
export function generateShow(count, seed = 7) {
  const next = random(seed);
  const items = [];
  const files = new Set();
  for (let i = 0; i < count; i++) {
    const isImage = i % 2 === 1;
    const file = isImage ? `images/still-${i}.png` : `videos/clip-${i}.mp4`;
    files.add(file);
    const chainStart = i - (i % CHAIN_LENGTH);
    const chainEnd = Math.min(chainStart + CHAIN_LENGTH, count) - 1;
    const item = {
      type: isImage ? 'image' : 'video',
      id: `item ${i}`,
      file,
      next: `item ${i === chainEnd ? chainStart : i + 1}`,
      serial_triggers: [],
      time_triggers: [],
    };
    if (isImage) item.timeout = 3 + (i % 7);
    if (i % 5 === 0) {
      for (let k = 0; k < 2; k++)
        item.serial_triggers.push({ receive: 65 + k, jump_to: `item ${Math.floor(next() * count)}` });
    }
    if (!isImage && i % 40 === 0) {
      item.reversed_file = `videos/clip-${i}-reversed.mp4`;
      // The start item's reversed file is missing: one blocking issue that names an item.
      if (i > 0) files.add(item.reversed_file);
    }
    items.push(item);
  }
  return { playlist: { play_start: 'item 0', media_path: '.', playlist: items }, files: [...files] };
}

/** Writes the show into `root` as a play-root; the media are small but real files. */
export function writeShow(root, count, seed) {
  const { playlist, files } = generateShow(count, seed);
  const picture = pngBytes(16, 12);
  fs.mkdirSync(path.join(root, 'videos'), { recursive: true });
  fs.mkdirSync(path.join(root, 'images'), { recursive: true });
  for (const file of files) fs.writeFileSync(path.join(root, file), file.startsWith('images/') ? picture : 'video');
  fs.writeFileSync(path.join(root, 'playlist.nvl'), JSON.stringify(playlist, null, 2));
  return playlist;
}
