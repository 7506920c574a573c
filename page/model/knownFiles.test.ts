import { describe, expect, it } from 'vitest';
import { knownFiles, sortKey } from './knownFiles';
import type { MediaFile, ScanResult } from './types';

const media = (folder: string, names: string[]): MediaFile[] =>
  names.map((name) => ({ name, relative_path: `${folder}/${name}` }));

// In the backend's order: lower-cased names by their UTF-8 bytes, names equal but for case in the
// order the folder listed them.
const sortedVideos = [
  'A.mp4',
  'a.mp4',
  'b.mp4',
  'Intro.mp4',
  'intro.MP4',
  'z.mp4',
  'Ärger.mp4',
  '\ue000 private.mp4',
  '😀 smile.mp4',
];

describe('knownFiles', () => {
  const scan: ScanResult = { videos: media('videos', sortedVideos), images: media('images', ['still.png']) };

  it.each<[string, boolean]>([
    ...sortedVideos.map((name): [string, boolean] => [`videos/${name}`, true]),
    ['images/still.png', true],
    ['videos/INTRO.mp4', false],
    ['videos/a.MP4', false],
    ['videos/still.png', false],
    ['images/a.mp4', false],
    ['videos/', false],
    ['a.mp4', false],
    ['videos/sub/a.mp4', false],
    ['other/a.mp4', false],
    ['videos/😀 smile.mp4x', false],
    ['', false],
  ])('%s is known: %s', (path, known) => {
    expect(knownFiles(scan).has(path)).toBe(known);
  });

  it('answers the same when the lists are not in the order it expects', () => {
    const unsorted: ScanResult = {
      videos: media('videos', ['z.mp4', 'a.mp4', '😀.mp4', '\ue000.mp4']),
      images: [{ name: 'x.png', relative_path: 'elsewhere/x.png' }],
    };
    const known = knownFiles(unsorted);
    expect(
      ['videos/z.mp4', 'videos/a.mp4', 'videos/😀.mp4', 'videos/\ue000.mp4', 'elsewhere/x.png'].every((p) =>
        known.has(p),
      ),
    ).toBe(true);
    expect(known.has('images/x.png')).toBe(false);
  });

  it('gives keys that sort as the lower-cased names’ UTF-8 bytes do', () => {
    // In byte order of the lower-cased texts.
    const texts = ['', 'a', 'AB', 'b', 'É', 'é1', '\ud7ff', '\ue000', '\uffff', '😀', '😀a', '\u{10ffff}'];
    const keys = texts.map(sortKey);
    for (const [i, a] of keys.entries()) {
      for (const [j, b] of keys.entries()) expect(Math.sign(a < b ? -1 : a > b ? 1 : 0)).toBe(Math.sign(i - j));
    }
  });
});
