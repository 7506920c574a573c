import { describe, expect, it } from 'vitest';
import type { MediaFile } from '../../model/types';
import { filterFiles, type Filtered } from './filter';

const files = (...names: string[]): MediaFile[] => names.map((name) => ({ name, relative_path: `videos/${name}` }));
const names = (list: readonly MediaFile[]) => list.map((file) => file.name);
/** The files the filter lets through. */
const shownBy = (list: readonly MediaFile[], filter: string) => {
  const shown = filterFiles(list, filter);
  return shown === null ? list : Array.from(shown, (index) => list[index]);
};

describe('filterFiles', () => {
  const library = files('Intro.MP4', 'intro-rev.mp4', 'Outro.mp4', 'LOOP.mp4', 'loop (2).mp4');

  it.each<[string, string, string[]]>([
    ['letter case ignored either way', 'INTRO', ['Intro.MP4', 'intro-rev.mp4']],
    ['a part anywhere in the name', 'tro', ['Intro.MP4', 'intro-rev.mp4', 'Outro.mp4']],
    ['the extension is part of the name', '.MP4', names(library)],
    ['spaces and brackets as typed', 'p (2', ['loop (2).mp4']],
    ['a name matched twice is listed once', 'o', names(library)],
    ['nothing', 'zz', []],
  ])('%s', (_case, filter, expected) => {
    expect(names(shownBy(library, filter))).toEqual(expected);
  });

  it('lets every file through without a filter', () => {
    expect(filterFiles(library, '')).toBeNull();
  });

  it.each<[string, string[], string, string[]]>([
    ['the full mapping, as the scan sorts: İ is "i̇", not "i"', ['İnci.mp4', 'inci.mp4'], 'İ', ['İnci.mp4']],
    ['letters beyond ASCII fold too', ['ÄRGER.mp4', 'ärger-2.mp4', 'Arger.mp4'], 'äR', ['ÄRGER.mp4', 'ärger-2.mp4']],
    // A capital sigma at a word's end lowers to the final form, as it does in the scan's key.
    ['a final sigma folds as the name alone would', ['ΟΔΟΣ', 'ΣΑ'], 'ς', ['ΟΔΟΣ']],
  ])('%s', (_case, list, filter, expected) => {
    expect(names(shownBy(files(...list), filter))).toEqual(expected);
  });

  it.each<[string, string[]]>([
    ['typed on', ['i', 'in', 'int', 'intr', 'intro']],
    ['typed on in other letter case', ['I', 'iN', 'INT']],
    ['typed before the text', ['o', 'ro', 'tro', 'utro']],
    ['taken back and typed anew', ['intro', 'intr', 'int', 'ou', 'out', 'l', 'lo', 'loo']],
    ['cleared in between', ['in', '', 'p', 'p ']],
  ])('narrows from the last keystroke exactly as it filters afresh: %s', (_case, typed) => {
    let last: Filtered | undefined;
    for (const filter of typed) {
      const shown = filterFiles(library, filter, last);
      expect(shown === null ? null : [...shown]).toEqual(filter === '' ? null : [...filterFiles(library, filter)!]);
      last = { filter, shown };
    }
  });

  it('finds the entries of a long list by their indices, in list order', () => {
    const big = Array.from({ length: 20_000 }, (_, i) => ({
      name: `clip-${String(i).padStart(6, '0')}.mp4`,
      relative_path: `videos/clip-${i}.mp4`,
    }));
    expect([...filterFiles(big, 'CLIP-01999')!]).toEqual(Array.from({ length: 10 }, (_, i) => 19_990 + i));
    const all = filterFiles(big, '.mp4')!;
    expect(all.length === big.length && all.every((index, i) => index === i)).toBe(true);
  });
});
