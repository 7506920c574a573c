import { entriesOf } from './growingMap';
import { describe, expect, it } from 'vitest';
import type { Item, ItemPatch, LibraryDragPayload, PlaylistFile } from './types';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import { circlePosition, resolveItemRef } from './graph';
import {
  addItemFromDrop,
  applyPatch,
  deleteItem,
  editItem,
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

describe('an edit of a file or an id', () => {
  // The case: relinking the earlier of two items to videos/clip.mp4 would send every
  // "clip.mp4" to it.
  const relinkEarlier = () =>
    doc('clip.mp4', [
      item('a', { file: 'videos/x.mp4' }),
      item('b', { file: 'videos/clip.mp4' }),
      item('m', { next: 'clip.mp4', jumps: [[1, 'clip.mp4']] }),
    ]);
  const shared = () =>
    doc('intro', [
      item('red', { file: 'videos/1.mp4' }),
      item('intro', { next: 'red' }),
      item('red', { file: 'videos/2.mp4', next: 'intro' }),
    ]);

  it.each<
    [string, PlaylistFile, number, ItemPatch, { playStart: string; refs: [string, string | undefined, string[]][] }]
  >([
    [
      'a relink that would take over a file name keeps its references on their item by id',
      relinkEarlier(),
      0,
      { file: 'videos/clip.mp4' },
      {
        playStart: 'b',
        refs: [
          ['a', undefined, []],
          ['b', undefined, []],
          ['m', 'b', ['b']],
        ],
      },
    ],
    [
      'a relink of the item a file name leads to keeps that reference on it',
      doc('a', [item('a', { file: 'videos/intro.mp4' }), item('m', { next: 'intro.mp4' })]),
      0,
      { file: 'videos/other.mp4' },
      {
        playStart: 'a',
        refs: [
          ['a', undefined, []],
          ['m', 'a', []],
        ],
      },
    ],
    [
      'a relink to a file a reference names and nothing answered takes that reference up, as a drop does',
      doc('', [item('a'), item('m', { next: 'clip.mp4' })]),
      0,
      { file: 'videos/clip.mp4' },
      {
        playStart: '',
        refs: [
          ['a', undefined, []],
          ['m', 'clip.mp4', []],
        ],
      },
    ],
    [
      'a new id for the bearer references reach keeps them on it',
      shared(),
      0,
      { id: 'red-old' },
      {
        playStart: 'intro',
        refs: [
          ['red-old', undefined, []],
          ['intro', 'red-old', []],
          ['red', 'intro', []],
        ],
      },
    ],
    [
      'a new id for the other bearer moves nothing',
      shared(),
      2,
      { id: 'red-new' },
      {
        playStart: 'intro',
        refs: [
          ['red', undefined, []],
          ['intro', 'red', []],
          ['red-new', 'intro', []],
        ],
      },
    ],
    [
      'a new id that a reference by file name names keeps that reference on the file’s item',
      doc('', [
        item('a', { file: 'videos/clip.mp4' }),
        item('b'),
        item('b', { file: 'videos/b2.mp4' }),
        item('m', { next: 'clip.mp4' }),
      ]),
      2,
      { id: 'clip.mp4' },
      {
        playStart: '',
        refs: [
          ['a', undefined, []],
          ['b', undefined, []],
          ['clip.mp4', undefined, []],
          ['m', 'a', []],
        ],
      },
    ],
    [
      'the references the patch itself sets stay as given',
      doc('', [item('a', { file: 'videos/intro.mp4' })]),
      0,
      { file: 'videos/other.mp4', next: 'intro.mp4' },
      { playStart: '', refs: [['a', 'intro.mp4', []]] },
    ],
  ])('%s', (_case, before, index, patch, expected) => {
    const kept = structuredClone(before);
    const edit = editItem(before, index, patch);
    expect(edit.refused).toBeNull();
    const after = edit.document!;
    expect(after.play_start).toBe(expected.playStart);
    expect(
      after.playlist.map((entry) => [entry.id, entry.next, entry.serial_triggers.map((trigger) => trigger.jump_to)]),
    ).toEqual(expected.refs);
    // Only the edited item and the items whose references were kept are new.
    after.playlist.forEach((entry, i) => {
      const same = JSON.stringify(entry) === JSON.stringify(before.playlist[i]);
      if (same) expect(entry).toBe(before.playlist[i]);
    });
    expect(before).toStrictEqual(kept);
  });

  it('is refused, naming the reference, where the item it leads to has an id an earlier item bears', () => {
    const before = doc('', [
      item('red', { file: 'videos/1.mp4' }),
      item('x'),
      item('red', { file: 'videos/clip.mp4' }),
      item('m', {
        jumps: [
          [4, 'y.mp4'],
          [5, 'clip.mp4'],
        ],
      }),
    ]);
    expect(editItem(before, 1, { file: 'videos/clip.mp4' })).toEqual({
      document: null,
      refused:
        'This change would make jump_to "clip.mp4" of serial trigger 2 of item "m" lead to another item, and it ' +
        'can\'t be kept on its item by id: another item also has the id "red".',
    });
    expect(editItem(doc('clip.mp4', before.playlist), 1, { file: 'videos/clip.mp4' }).refused).toMatch(
      /^This change would make play_start "clip.mp4" lead to another item/,
    );
  });

  it('that changes neither lays the patch over the item alone', () => {
    const before = relinkEarlier();
    const edit = editItem(before, 2, { volume: 3 });
    expect(edit.document!.playlist[2]).toEqual({ ...before.playlist[2], volume: 3 });
    expect(edit.document!.playlist.filter((entry, i) => entry !== before.playlist[i])).toHaveLength(1);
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

  it.each<[string, number, { ids: string[]; playStart: string; next: (string | undefined)[]; jumps: string[] }]>([
    [
      'of the bearer of a shared id that references reach: they lead nowhere rather than to the other',
      1,
      { ids: ['a', 'c', 'b'], playStart: '', next: [undefined, 'b.mp4', undefined], jumps: [''] },
    ],
    [
      'of the other bearer: every reference stays',
      3,
      { ids: ['a', 'b', 'c'], playStart: 'b', next: ['b', 'c', 'b.mp4'], jumps: ['b'] },
    ],
    [
      'of an item no reference reaches',
      0,
      { ids: ['b', 'c', 'b'], playStart: 'b', next: ['c', 'b.mp4', undefined], jumps: ['b'] },
    ],
    [
      'of an index beyond the list changes nothing',
      4,
      { ids: ['a', 'b', 'c', 'b'], playStart: 'b', next: ['b', 'c', 'b.mp4', undefined], jumps: ['b'] },
    ],
  ])('%s', (_case, index, expected) => {
    const after = deleteItem(chain(), index);
    expect(ids(after)).toEqual(expected.ids);
    expect(after.play_start).toBe(expected.playStart);
    expect(after.playlist.map((entry) => entry.next)).toEqual(expected.next);
    expect(after.playlist.find((entry) => entry.id === 'c')!.serial_triggers.map((t) => t.jump_to)).toEqual(
      expected.jumps,
    );
  });

  it('of the last bearer removes the next links and play_start naming it by id; file-name references and jumps stay', () => {
    const after = deleteItem(deleteItem(chain(), 3), 1);
    expect(ids(after)).toEqual(['a', 'c']);
    expect(after.play_start).toBe('');
    expect(after.playlist.map((entry) => entry.next)).toEqual([undefined, 'b.mp4']);
    expect(after.playlist[1].serial_triggers).toEqual([{ receive: 1, jump_to: 'b' }]);
    expect('next' in after.playlist[0]).toBe(false);
  });

  it.each<[string, PlaylistFile, PlaylistFile]>([
    [
      'a jump naming it by id that another item’s file would answer is cleared',
      doc('clip.mp4', [
        item('clip.mp4', { file: 'videos/a.mp4' }),
        item('y', { file: 'videos/clip.mp4' }),
        item('m', {
          next: 'clip.mp4',
          jumps: [
            [1, 'clip.mp4'],
            [2, 'y'],
          ],
        }),
      ]),
      doc('', [
        item('y', { file: 'videos/clip.mp4' }),
        item('m', {
          jumps: [
            [1, ''],
            [2, 'y'],
          ],
        }),
      ]),
    ],
    [
      'references by a file name another item also has are cleared',
      doc('intro.mp4', [
        item('a', { file: 'videos/intro.mp4' }),
        item('b', { file: 'videos/intro.mp4' }),
        item('menu', { next: 'intro.mp4', jumps: [[7, 'intro.mp4']] }),
      ]),
      doc('', [item('b', { file: 'videos/intro.mp4' }), item('menu', { jumps: [[7, '']] })]),
    ],
    [
      'where even the empty target would lead to an item, a jump keeps its trigger and names the deleted item',
      doc('', [
        item('x', { file: 'videos/clip.mp4' }),
        item('y', { file: 'videos/clip.mp4' }),
        item('', { file: 'videos/e.mp4' }),
        item('m', {
          jumps: [
            [1, 'clip.mp4'],
            [2, 'y'],
          ],
        }),
      ]),
      doc('', [
        item('y', { file: 'videos/clip.mp4' }),
        item('', { file: 'videos/e.mp4' }),
        item('m', {
          jumps: [
            [1, 'x'],
            [2, 'y'],
          ],
        }),
      ]),
    ],
    [
      'where the empty target and the deleted id both lead to items, a jump gets a text that leads nowhere',
      doc('', [
        item('x', { file: 'videos/a.mp4' }),
        item('x', { file: 'videos/b.mp4' }),
        item('x(2)', { file: 'videos/c.mp4' }),
        item('', { file: 'videos/e.mp4' }),
        item('m', { jumps: [[1, 'x']] }),
      ]),
      doc('', [
        item('x', { file: 'videos/b.mp4' }),
        item('x(2)', { file: 'videos/c.mp4' }),
        item('', { file: 'videos/e.mp4' }),
        item('m', { jumps: [[1, 'x(3)']] }),
      ]),
    ],
  ])('of an item: %s', (_case, before, expected) => {
    expect(deleteItem(before, 0)).toEqual(expected);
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
    [
      'keeps the chain where items share a file no reference names by it',
      doc('b', [item('a', { file: 'videos/intro.mp4' }), item('b', { file: 'videos/intro.mp4', next: 'a' })]),
      ['b', 'a'],
    ],
    [
      'puts no item before the one a reference by file name leads to',
      doc('b', [
        item('a', { file: 'videos/intro.mp4', next: 'menu' }),
        item('b', { file: 'videos/intro.mp4' }),
        item('menu', { next: 'intro.mp4' }),
      ]),
      ['a', 'b', 'menu'],
    ],
    [
      'lets such an item wait only until that one is placed',
      doc('s', [
        item('first', { file: 'videos/clip.mp4' }),
        item('s', { next: 'later' }),
        item('later', { file: 'videos/clip.mp4', next: 'x' }),
        item('x', { next: 'first', jumps: [[1, 'clip.mp4']] }),
      ]),
      ['s', 'x', 'first', 'later'],
    ],
  ])('%s', (_case, document, expected) => {
    const before = ids(document);
    expect(ids(savedCopy(document))).toEqual(expected);
    expect(ids(document)).toEqual(before);
  });

  it('read back, leads every reference to the item the editor did, and saves again byte for byte', () => {
    const document = doc('b', [
      item('a', { file: 'videos/intro.mp4', next: 'menu' }),
      item('b', { file: 'videos/intro.mp4' }),
      item('menu', { next: 'intro.mp4', jumps: [[1, 'intro.mp4']] }),
    ]);
    expect(resolveItemRef(document.playlist, 'intro.mp4')).toBe('a');
    const text = stringifyExact(savedCopy(document) as never);
    const reopened = parseExact(text) as unknown as PlaylistFile;
    expect(resolveItemRef(reopened.playlist, 'intro.mp4')).toBe('a');
    expect(stringifyExact(savedCopy(reopened) as never)).toBe(text);
  });

  it.each<[string, (red1: Item, red2: Item) => PlaylistFile, (red1: Item, red2: Item) => Item[]]>([
    [
      'off the chain: both in document order',
      (red1, red2) => doc('', [red1, item('b'), red2]),
      (red1, red2) => [red1, item('b'), red2],
    ],
    [
      'on the chain: the chain takes the last bearer, which waits for the first, the one "red" leads to',
      (red1, red2) => doc('intro', [red1, item('x'), item('intro', { next: 'red' }), red2]),
      (red1, red2) => [item('intro', { next: 'red' }), red1, red2, item('x')],
    ],
    [
      'the start itself shared',
      (red1, red2) => doc('red', [item('x'), red1, red2]),
      (red1, red2) => [item('x'), red1, red2],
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
    expect([...entriesOf(moved)]).toEqual([
      ['a', { x: 1, y: 2 }],
      ['b', { x: 3, y: 4 }],
    ]);
    expect([...withoutPosition(moved, 'a')]).toEqual([['b', { x: 3, y: 4 }]]);
    expect(before.size).toBe(1);
  });
});
