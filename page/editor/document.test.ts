import { describe, expect, it } from 'vitest';
import type { Item, ItemPatch, LibraryDragPayload, PlaylistFile } from '../shell/types';
import { parseExact, stringifyExact } from '../shell/exactJson';
import {
  addItemFromDrop,
  applyPatch,
  deleteItem,
  findItem,
  newItemFromDrop,
  placedFiles,
  savedCopy,
  setPlayStart,
  updateItem,
  withPosition,
  withoutPosition,
} from './document';

function item(id: string, fields: Partial<Item> = {}): Item {
  return { type: 'video', id, file: `videos/${id}.mp4`, serial_triggers: [], time_triggers: [], ...fields };
}

function doc(playStart: string, items: Item[]): PlaylistFile {
  return { play_start: playStart, media_path: '.', playlist: items };
}

const ids = (document: PlaylistFile) => document.playlist.map((entry) => entry.id);

describe('a drop makes an item', () => {
  it.each<[string, string[], LibraryDragPayload, Item]>([
    [
      'a video named after its file',
      [],
      { relativePath: 'videos/clip.mp4', kind: 'video' },
      { type: 'video', id: 'clip.mp4', file: 'videos/clip.mp4', serial_triggers: [], time_triggers: [] },
    ],
    [
      'an image with a timeout of 5',
      ['x'],
      { relativePath: 'images/menu.png', kind: 'image' },
      { type: 'image', id: 'menu.png', file: 'images/menu.png', serial_triggers: [], time_triggers: [], timeout: 5 },
    ],
    [
      'a second drop of the same file with "(2)"',
      ['clip.mp4'],
      { relativePath: 'videos/clip.mp4', kind: 'video' },
      { type: 'video', id: 'clip.mp4(2)', file: 'videos/clip.mp4', serial_triggers: [], time_triggers: [] },
    ],
    [
      'the first free number, not one past the highest',
      ['clip.mp4', 'clip.mp4(3)'],
      { relativePath: 'videos/clip.mp4', kind: 'video' },
      { type: 'video', id: 'clip.mp4(2)', file: 'videos/clip.mp4', serial_triggers: [], time_triggers: [] },
    ],
  ])('%s', (_case, taken, payload, expected) => {
    const made = newItemFromDrop(taken.map((id) => item(id)), payload);
    // Exactly these fields: no next, volume, send bytes or reversed file.
    expect(made).toStrictEqual(expected);
  });

  it('appends the item and leaves play_start and the old document alone', () => {
    const before = doc('', [item('a')]);
    const { document, item: made } = addItemFromDrop(before, { relativePath: 'videos/a.mp4', kind: 'video' });
    expect(ids(document)).toEqual(['a', 'a.mp4']);
    expect(made).toBe(document.playlist[1]);
    expect(document.play_start).toBe('');
    expect(ids(before)).toEqual(['a']);
  });
});

describe('a patch', () => {
  it.each<[string, Item, ItemPatch, Item]>([
    ['sets a field', item('a'), { volume: 40 }, item('a', { volume: 40 })],
    ['replaces a field', item('a', { next: 'b' }), { next: 'c' }, item('a', { next: 'c' })],
    ['removes a field given as undefined', item('a', { next: 'b', volume: 3 }), { next: undefined }, item('a', { volume: 3 })],
    ['ignores an absent field', item('a', { volume: 3 }), {}, item('a', { volume: 3 })],
    ['removes a field that was not there', item('a'), { timeout: undefined }, item('a')],
  ])('%s', (_case, before, patch, expected) => {
    const after = applyPatch(before, patch);
    expect(after).toStrictEqual(expected);
    expect(Object.keys(after)).toEqual(Object.keys(expected).filter((key) => key in after));
  });

  it('changes every bearer of the id and nothing else', () => {
    const before = doc('a', [item('a', { file: 'videos/1.mp4' }), item('b'), item('a', { file: 'videos/2.mp4' })]);
    const after = updateItem(before, 'a', { volume: 7 });
    expect(after.playlist.map((entry) => entry.volume)).toEqual([7, undefined, 7]);
    expect(after.playlist[1]).toBe(before.playlist[1]);
    expect(before.playlist[0].volume).toBeUndefined();
  });
});

describe('delete', () => {
  const chain = () =>
    doc('b', [
      item('a', { next: 'b' }),
      item('b', { next: 'c' }),
      item('c', { next: 'b.mp4', serial_triggers: [{ receive: 1, jump_to: 'b' }] }),
      item('b', { file: 'videos/other.mp4' }),
    ]);

  it.each<[string, string, { ids: string[]; playStart: string; next: (string | undefined)[] }]>([
    [
      'removes every bearer, the next links and play_start naming it by id; file-name references and jumps stay',
      'b',
      { ids: ['a', 'c'], playStart: '', next: [undefined, 'b.mp4'] },
    ],
    ['leaves play_start naming another item', 'a', { ids: ['b', 'c', 'b'], playStart: 'b', next: ['c', 'b.mp4', undefined] }],
    ['of an unknown id changes nothing', 'zz', { ids: ['a', 'b', 'c', 'b'], playStart: 'b', next: ['b', 'c', 'b.mp4', undefined] }],
  ])('%s', (_case, id, expected) => {
    const after = deleteItem(chain(), id);
    expect(ids(after)).toEqual(expected.ids);
    expect(after.play_start).toBe(expected.playStart);
    expect(after.playlist.map((entry) => entry.next)).toEqual(expected.next);
  });

  it('keeps serial triggers that jump to the deleted item, and no "next" key is left behind', () => {
    const after = deleteItem(chain(), 'b');
    expect(after.playlist[1].serial_triggers).toEqual([{ receive: 1, jump_to: 'b' }]);
    expect('next' in after.playlist[0]).toBe(false);
  });
});

describe('saved copy', () => {
  it.each<[string, PlaylistFile, string[]]>([
    ['follows the play chain, then document order', doc('c', [item('a'), item('b'), item('c', { next: 'a' })]), ['c', 'a', 'b']],
    ['keeps document order without a start', doc('', [item('b'), item('a')]), ['b', 'a']],
  ])('%s', (_case, document, expected) => {
    const before = ids(document);
    expect(ids(savedCopy(document))).toEqual(expected);
    expect(ids(document)).toEqual(before);
  });

  it('maps a shared id to its last bearer', () => {
    const first = item('a', { file: 'videos/1.mp4' });
    const last = item('a', { file: 'videos/2.mp4' });
    const copy = savedCopy(doc('', [first, item('b'), last]));
    expect(copy.playlist).toEqual([last, item('b'), last]);
  });

  it('writes integers beyond 2^53 back digit for digit', () => {
    const text =
      '{"play_start":"a","media_path":".","playlist":[{"type":"video","id":"a","file":"videos/a.mp4",' +
      '"volume":9007199254740993,"serial_triggers":[{"receive":-9223372036854775808,"jump_to":"a"}],"time_triggers":[]}]}';
    let document = parseExact(text) as unknown as PlaylistFile;
    document = updateItem(document, 'a', { next: 'a' });
    document = setPlayStart(document, 'a');
    const written = stringifyExact(savedCopy(document) as never);
    expect(written).toContain('"volume":9007199254740993');
    expect(written).toContain('"receive":-9223372036854775808');
  });
});

describe('derived values and positions', () => {
  it('lists placed files once and finds the first bearer of an id', () => {
    const items = [item('a'), item('b', { file: 'videos/a.mp4', reversed_file: 'videos/r.mp4' }), item('b')];
    const placed = placedFiles(items);
    expect([...placed]).toEqual(['videos/a.mp4', 'videos/b.mp4']);
    // The previous set is handed back while the files are the same, and only then.
    expect(placedFiles([items[2], items[0]], placed)).toBe(placed);
    expect([...placedFiles(items.slice(1), placed)]).toEqual(['videos/a.mp4', 'videos/b.mp4']);
    expect(placedFiles([item('c'), ...items], placed)).not.toBe(placed);
    expect([...placedFiles([items[0]], placed)]).toEqual(['videos/a.mp4']);
    expect(findItem(items, 'b')).toBe(items[1]);
    expect(findItem(items, null)).toBeNull();
    expect(findItem(items, 'zz')).toBeNull();
  });

  it('sets and removes positions without touching the map given', () => {
    const before = new Map([['a', { x: 1, y: 2 }]]);
    const moved = withPosition(before, 'b', { x: 3, y: 4 });
    expect([...moved]).toEqual([
      ['a', { x: 1, y: 2 }],
      ['b', { x: 3, y: 4 }],
    ]);
    expect([...withoutPosition(moved, 'a')]).toEqual([['b', { x: 3, y: 4 }]]);
    expect(before.size).toBe(1);
  });
});
