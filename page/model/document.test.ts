import { describe, expect, it } from 'vitest';
import type { Item, ItemPatch, LibraryDragPayload, PlaylistFile } from './types';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import { circlePosition } from './graph';
import {
  addItemFromDrop,
  applyPatch,
  deleteItem,
  initialPositions,
  newItemFromDrop,
  placedFiles,
  savedCopy,
  setPlayStart,
  updateItem,
  withPosition,
  withoutPosition,
} from './document';
import { item } from '../testing/items';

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
    const made = newItemFromDrop(
      doc(
        '',
        taken.map((id) => item(id)),
      ),
      payload,
    );
    // Exactly these fields: no next, volume, send bytes or reversed file.
    expect(made).toStrictEqual(expected);
  });

  // "intro" plays videos/clip.mp4; references that name it as "clip.mp4" must keep reaching it.
  const intro = () => item('intro', { file: 'videos/clip.mp4' });
  it.each<[string, PlaylistFile, string]>([
    ['play_start by file name', doc('clip.mp4', [intro()]), 'clip.mp4(2)'],
    ['a next by file name', doc('intro', [intro(), item('b', { next: 'clip.mp4' })]), 'clip.mp4(2)'],
    [
      'a jump by file name',
      doc('', [intro(), item('b', { serial_triggers: [{ receive: 1, jump_to: 'clip.mp4' }] })]),
      'clip.mp4(2)',
    ],
    [
      'a file-name reference to "(2)" too',
      doc('clip.mp4', [intro(), item('c', { file: 'videos/clip.mp4(2)', next: 'clip.mp4(2)' })]),
      'clip.mp4(3)',
    ],
    ['no reference by file name: the plain name', doc('intro', [intro(), item('b', { next: 'intro' })]), 'clip.mp4'],
    ['a reference that names nothing is no claim', doc('clip.mp4', [item('intro')]), 'clip.mp4'],
  ])('avoids texts that references resolve by file name: %s', (_case, document, expected) => {
    const before = structuredClone(document);
    expect(newItemFromDrop(document, { relativePath: 'videos/clip.mp4', kind: 'video' }).id).toBe(expected);
    expect(document).toStrictEqual(before);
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
    [
      'removes a field given as undefined',
      item('a', { next: 'b', volume: 3 }),
      { next: undefined },
      item('a', { volume: 3 }),
    ],
    ['ignores an absent field', item('a', { volume: 3 }), {}, item('a', { volume: 3 })],
    ['removes a field that was not there', item('a'), { timeout: undefined }, item('a')],
  ])('%s', (_case, before, patch, expected) => {
    const after = applyPatch(before, patch);
    expect(after).toStrictEqual(expected);
    expect(Object.keys(after)).toEqual(Object.keys(expected).filter((key) => key in after));
  });

  it('changes the chosen item only, even where another item bears its id', () => {
    const before = doc('a', [item('a', { file: 'videos/1.mp4' }), item('b'), item('a', { file: 'videos/2.mp4' })]);
    const after = updateItem(before, 2, { volume: 7, id: 'a2' });
    expect(after.playlist.map((entry) => [entry.id, entry.volume])).toEqual([
      ['a', undefined],
      ['b', undefined],
      ['a2', 7],
    ]);
    expect(after.playlist[0]).toBe(before.playlist[0]);
    expect(after.playlist[1]).toBe(before.playlist[1]);
    expect(before.playlist[2].volume).toBeUndefined();
    expect(after.play_start).toBe('a');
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

  it.each<[string, number, { ids: string[]; playStart: string; next: (string | undefined)[] }]>([
    [
      'of one bearer of a shared id removes that item alone; links to the id stay for the other',
      1,
      { ids: ['a', 'c', 'b'], playStart: 'b', next: ['b', 'b.mp4', undefined] },
    ],
    ['of the other bearer likewise', 3, { ids: ['a', 'b', 'c'], playStart: 'b', next: ['b', 'c', 'b.mp4'] }],
    [
      'leaves play_start naming another item',
      0,
      { ids: ['b', 'c', 'b'], playStart: 'b', next: ['c', 'b.mp4', undefined] },
    ],
    [
      'of an index beyond the list changes nothing',
      4,
      { ids: ['a', 'b', 'c', 'b'], playStart: 'b', next: ['b', 'c', 'b.mp4', undefined] },
    ],
  ])('%s', (_case, index, expected) => {
    const after = deleteItem(chain(), index);
    expect(ids(after)).toEqual(expected.ids);
    expect(after.play_start).toBe(expected.playStart);
    expect(after.playlist.map((entry) => entry.next)).toEqual(expected.next);
  });

  it('of the last bearer removes the next links and play_start naming it by id; file-name references and jumps stay', () => {
    const after = deleteItem(deleteItem(chain(), 3), 1);
    expect(ids(after)).toEqual(['a', 'c']);
    expect(after.play_start).toBe('');
    expect(after.playlist.map((entry) => entry.next)).toEqual([undefined, 'b.mp4']);
    expect(after.playlist[1].serial_triggers).toEqual([{ receive: 1, jump_to: 'b' }]);
    expect('next' in after.playlist[0]).toBe(false);
  });
});

describe('saved copy', () => {
  it.each<[string, PlaylistFile, string[]]>([
    [
      'follows the play chain, then document order',
      doc('c', [item('a'), item('b'), item('c', { next: 'a' })]),
      ['c', 'a', 'b'],
    ],
    ['keeps document order without a start', doc('', [item('b'), item('a')]), ['b', 'a']],
  ])('%s', (_case, document, expected) => {
    const before = ids(document);
    expect(ids(savedCopy(document))).toEqual(expected);
    expect(ids(document)).toEqual(before);
  });

  it.each<[string, (red1: Item, red2: Item) => PlaylistFile, (red1: Item, red2: Item) => Item[]]>([
    [
      'off the chain: both in document order',
      (red1, red2) => doc('', [red1, item('b'), red2]),
      (red1, red2) => [red1, item('b'), red2],
    ],
    [
      'on the chain: the chain takes the last bearer, the first keeps its place among the rest',
      (red1, red2) => doc('intro', [red1, item('x'), item('intro', { next: 'red' }), red2]),
      (red1, red2) => [item('intro', { next: 'red' }), red2, red1, item('x')],
    ],
    [
      'the start itself shared',
      (red1, red2) => doc('red', [item('x'), red1, red2]),
      (red1, red2) => [red2, item('x'), red1],
    ],
  ])('writes every item sharing an id exactly once: %s', (_case, make, expected) => {
    const red1 = item('red', { file: 'videos/1.mp4', next: 'intro' });
    const red2 = item('red', { file: 'videos/2.mp4', next: 'intro' });
    const document = make(red1, red2);
    const copy = savedCopy(document);
    expect(copy.playlist).toEqual(expected(red1, red2));
    expect(new Set(copy.playlist).size).toBe(document.playlist.length);
  });

  it('writes integers beyond 2^53 back digit for digit', () => {
    const text =
      '{"play_start":"a","media_path":".","playlist":[{"type":"video","id":"a","file":"videos/a.mp4",' +
      '"volume":9007199254740993,"serial_triggers":[{"receive":-9223372036854775808,"jump_to":"a"}],"time_triggers":[]}]}';
    let document = parseExact(text) as unknown as PlaylistFile;
    document = updateItem(document, 0, { next: 'a' });
    document = setPlayStart(document, 'a');
    const written = stringifyExact(savedCopy(document) as never);
    expect(written).toContain('"volume":9007199254740993');
    expect(written).toContain('"receive":-9223372036854775808');
  });
});

describe('derived values and positions', () => {
  it('lists placed files once', () => {
    const items = [item('a'), item('b', { file: 'videos/a.mp4', reversed_file: 'videos/r.mp4' }), item('b')];
    const placed = placedFiles(items);
    expect([...placed]).toEqual(['videos/a.mp4', 'videos/b.mp4']);
    // The previous set is handed back while the files are the same, and only then.
    expect(placedFiles([items[2], items[0]], placed)).toBe(placed);
    expect([...placedFiles(items.slice(1), placed)]).toEqual(['videos/a.mp4', 'videos/b.mp4']);
    expect(placedFiles([item('c'), ...items], placed)).not.toBe(placed);
    expect([...placedFiles([items[0]], placed)]).toEqual(['videos/a.mp4']);
  });

  it('lays out every item at a place of its own, shared ids included', () => {
    const positions = initialPositions(doc('a', [item('a', { next: 'd' }), item('d'), item('x'), item('d')]));
    // Four places on the circle of four: the chain a → d (its last bearer), then d and x.
    expect(positions).toEqual([0, 2, 3, 1].map((place) => circlePosition(place, 4)));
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
