import { describe, expect, it } from 'vitest';
import type { Item, PlaylistFile, ScanResult, ValidationIssue } from './types';
import { validatePlaylist } from './validation';

const scan: ScanResult = {
  videos: [
    { name: 'a.mp4', relative_path: 'videos/a.mp4' },
    { name: 'rev.mp4', relative_path: 'videos/rev.mp4' },
  ],
  images: [{ name: 'p.png', relative_path: 'images/p.png' }],
};

function video(id: string, fields: Partial<Item> = {}): Item {
  return { type: 'video', id, file: 'videos/a.mp4', serial_triggers: [], time_triggers: [], ...fields };
}

function receiving(...bytes: (number | bigint)[]): Pick<Item, 'serial_triggers'> {
  return { serial_triggers: bytes.map((receive) => ({ receive, jump_to: '' })) };
}

function playlist(play_start: string, items: Item[]): PlaylistFile {
  return { play_start, media_path: '.', playlist: items };
}

const notSet: ValidationIssue = {
  severity: 'blocking',
  message: 'play_start is not set — mark one item as the start item.',
};
const duplicate = (id: string): ValidationIssue => ({
  severity: 'blocking',
  message: `Duplicate id "${id}" is used by more than one item.`,
  itemId: id,
});
const missingFile = (id: string, file: string): ValidationIssue => ({
  severity: 'blocking',
  message: `Item "${id}": file "${file}" doesn't exist.`,
  itemId: id,
});
const repeatedByte = (id: string, byte: string): ValidationIssue => ({
  severity: 'warning',
  message: `Item "${id}": duplicate serial_trigger receive byte ${byte}.`,
  itemId: id,
});

describe('validatePlaylist', () => {
  it.each<[string, PlaylistFile, ValidationIssue[]]>([
    ['a sound document', playlist('a', [video('a'), video('b', { file: 'images/p.png' })]), []],
    ['no items and no start', playlist('', []), [notSet]],
    ['a start of white space only', playlist(' \t\n', [video('a')]), [notSet]],
    [
      'an unmatched start, quoted untrimmed',
      playlist(' a', [video('a')]),
      [{ severity: 'blocking', message: `play_start " a" doesn't match any item.` }],
    ],
    ['a start given by file base name', playlist('a.mp4', [video('x')]), []],
    ['three items sharing one id', playlist('a', [video('a'), video('a'), video('a')]), [duplicate('a')]],
    [
      'ids a, b, a, b',
      playlist('a', [video('a'), video('b'), video('a'), video('b')]),
      [duplicate('a'), duplicate('b')],
    ],
    [
      'ids a, b, b, a: in the order the repeats are met',
      playlist('a', [video('a'), video('b'), video('b'), video('a')]),
      [duplicate('b'), duplicate('a')],
    ],
    ['a missing file', playlist('a', [video('a', { file: 'videos/gone.mp4' })]), [missingFile('a', 'videos/gone.mp4')]],
    [
      'a file compared as exact text',
      playlist('a', [video('a', { file: 'videos/A.mp4' })]),
      [missingFile('a', 'videos/A.mp4')],
    ],
    ['an image file on a video item', playlist('a', [video('a', { file: 'images/p.png' })]), []],
    [
      'a missing reversed_file',
      playlist('a', [video('a', { reversed_file: 'videos/back.mp4' })]),
      [{ severity: 'blocking', message: `Item "a": reversed_file "videos/back.mp4" doesn't exist.`, itemId: 'a' }],
    ],
    ['a known reversed_file', playlist('a', [video('a', { reversed_file: 'videos/rev.mp4' })]), []],
    [
      'an empty reversed_file, which no file answers',
      playlist('a', [video('a', { reversed_file: '' })]),
      [{ severity: 'blocking', message: `Item "a": reversed_file "" doesn't exist.`, itemId: 'a' }],
    ],
    [
      'receive bytes 7, 3, 7, 3, 7',
      playlist('a', [video('a', receiving(7, 3, 7, 3, 7))]),
      [repeatedByte('a', '7'), repeatedByte('a', '3')],
    ],
    [
      'receive bytes 3, 7, 7, 3: in the order of first occurrence',
      playlist('a', [video('a', receiving(3, 7, 7, 3))]),
      [repeatedByte('a', '3'), repeatedByte('a', '7')],
    ],
    [
      'receive bytes beyond 2^53',
      playlist('a', [video('a', receiving(9007199254740993n, 9007199254740993n, 9007199254740992n))]),
      [repeatedByte('a', '9007199254740993')],
    ],
    [
      'links that name nothing',
      playlist('a', [
        video('a', {
          next: 'deleted',
          serial_triggers: [
            { receive: 1, jump_to: 'gone' },
            { receive: 2, jump_to: '' },
          ],
        }),
      ]),
      [],
    ],
    [
      'a duplicate id, an unmatched start and a missing file, in rule order',
      playlist('zzz', [video('m', { file: 'videos/gone.mp4' }), video('d'), video('d')]),
      [
        duplicate('d'),
        { severity: 'blocking', message: `play_start "zzz" doesn't match any item.` },
        missingFile('m', 'videos/gone.mp4'),
      ],
    ],
    [
      'per-item rules item by item',
      playlist('a', [
        video('a', { file: 'videos/x.mp4', reversed_file: 'videos/y.mp4', ...receiving(1, 1) }),
        video('b', { file: 'videos/z.mp4' }),
      ]),
      [
        missingFile('a', 'videos/x.mp4'),
        { severity: 'blocking', message: `Item "a": reversed_file "videos/y.mp4" doesn't exist.`, itemId: 'a' },
        repeatedByte('a', '1'),
        missingFile('b', 'videos/z.mp4'),
      ],
    ],
  ])('%s', (_name, document, expected) => {
    expect(validatePlaylist(document, scan)).toStrictEqual(expected);
  });

  it('compares files with the scan, not with what the item type says', () => {
    const images = { videos: [], images: [{ name: 'a.mp4', relative_path: 'videos/a.mp4' }] };
    expect(validatePlaylist(playlist('a', [video('a')]), images)).toEqual([]);
  });
});
