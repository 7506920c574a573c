import { describe, expect, it } from 'vitest';
import type { Item } from './types';
import {
  circleLayout,
  circlePosition,
  fileBaseName,
  itemLayout,
  nodeIdsOf,
  orderItemIndices,
  orderItems,
  resolveItemRef,
  uniqueId,
} from './graph';

type Links = Pick<Item, 'id' | 'file' | 'next' | 'serial_triggers'>;

/** An item named by id; its file is "videos/<id>.mp4" unless given. */
function item(id: string, links: { file?: string; next?: string; jumps?: string[] } = {}): Links {
  return {
    id,
    file: links.file ?? `videos/${id}.mp4`,
    next: links.next,
    serial_triggers: (links.jumps ?? []).map((jump_to, receive) => ({ receive, jump_to })),
  };
}

describe('fileBaseName', () => {
  it.each([
    ['videos/clip.mp4', 'clip.mp4'],
    ['clip.mp4', 'clip.mp4'],
    // A backslash belongs to the name, as it does on disk.
    ['videos/sub\\clip.mp4', 'sub\\clip.mp4'],
    ['/abs/videos\\mixed/clip.mp4', 'clip.mp4'],
    ['videos\\clip.mp4', 'videos\\clip.mp4'],
    // A trailing "/" is ignored; a path without a last name is kept whole.
    ['videos/', 'videos'],
    ['videos/clip.mp4//', 'clip.mp4'],
    ['', ''],
    ['/', '/'],
    ['//', '//'],
    ['.', '.'],
    ['videos/.', 'videos/.'],
    ['videos/..', 'videos/..'],
    ['videos/../', 'videos/../'],
    ['..clip', '..clip'],
  ])('%j → %j', (path, expected) => {
    expect(fileBaseName(path)).toBe(expected);
  });
});

describe('resolveItemRef', () => {
  const items = [
    item('a', { file: 'videos/b.mp4' }),
    item('b.mp4', { file: 'videos/x.mp4' }),
    item('c', { file: 'images/c.png' }),
  ];

  it.each([
    ['an id', 'c', 'c'],
    ['an id that beats an earlier base-name match', 'b.mp4', 'b.mp4'],
    ['a file base name', 'c.png', 'c'],
    ['a file base name of an earlier item', 'x.mp4', 'b.mp4'],
    ['nothing', 'missing', null],
    ['the empty reference', '', null],
    ['a case-different id', 'C', null],
    ['a whole file path', 'images/c.png', null],
    ['a name every object has a key for', '__proto__', null],
  ])('resolves %s', (_name, ref, expected) => {
    expect(resolveItemRef(items, ref)).toBe(expected);
  });

  it('resolves the empty reference when a file base name is empty', () => {
    expect(resolveItemRef([item('a'), item('dir', { file: 'videos/' }), item('none', { file: '' })], '')).toBe('none');
  });

  it('yields the first of several items sharing an id', () => {
    const shared = [item('a', { file: 'videos/1.mp4' }), item('a', { file: 'videos/2.mp4' })];
    expect(resolveItemRef(shared, '2.mp4')).toBe('a');
    expect(resolveItemRef(shared, 'a')).toBe('a');
  });
});

describe('uniqueId', () => {
  it.each([
    [[], 'clip.mp4', 'clip.mp4'],
    [['clip.mp4'], 'clip.mp4', 'clip.mp4(2)'],
    [['clip.mp4', 'clip.mp4(2)'], 'clip.mp4', 'clip.mp4(3)'],
    [['clip.mp4', 'clip.mp4(3)'], 'clip.mp4', 'clip.mp4(2)'],
    [['other'], 'clip.mp4', 'clip.mp4'],
    [[''], '', '(2)'],
  ])('in use %j, wanted %j → %j', (used, wanted, expected) => {
    expect(uniqueId(new Set(used), wanted)).toBe(expected);
  });
});

describe('orderItems', () => {
  it.each<[string, Links[], string, string[]]>([
    ['an empty list', [], '', []],
    ['no start: document order', [item('b', { next: 'a' }), item('a')], '', ['b', 'a']],
    ['an unresolvable start: document order', [item('b', { next: 'a' }), item('a')], 'zzz', ['b', 'a']],
    [
      'a cycle, then the rest',
      [item('D'), item('C', { next: 'A' }), item('B', { next: 'C' }), item('A', { next: 'B' })],
      'A',
      ['A', 'B', 'C', 'D'],
    ],
    ['a start given by file base name', [item('x'), item('y', { file: 'images/start.png' })], 'start.png', ['y', 'x']],
    ['a next given by file base name', [item('a', { next: 'b.mp4' }), item('c'), item('b')], 'a', ['a', 'b', 'c']],
    ['an item whose next names itself', [item('a', { next: 'a' }), item('b')], 'a', ['a', 'b']],
    [
      'an empty next without triggers ends the chain',
      [item('c'), item('a', { next: '' }), item('b')],
      'a',
      ['a', 'c', 'b'],
    ],
    [
      'a dead next falls back to the first trigger',
      [item('a', { next: 'gone', jumps: ['b'] }), item('c'), item('b')],
      'a',
      ['a', 'b', 'c'],
    ],
    [
      'no next falls back to the first trigger',
      [item('a', { jumps: ['b'] }), item('c'), item('b')],
      'a',
      ['a', 'b', 'c'],
    ],
    [
      'only the first trigger is tried',
      [item('a', { jumps: ['gone', 'b'] }), item('c'), item('b')],
      'a',
      ['a', 'c', 'b'],
    ],
    [
      'a resolvable next wins over the triggers',
      [item('a', { next: 'c', jumps: ['b'] }), item('b'), item('c')],
      'a',
      ['a', 'c', 'b'],
    ],
  ])('%s', (_name, items, playStart, expected) => {
    expect(orderItems(items, playStart)).toEqual(expected);
  });

  it('follows the last item that bears a shared id, and lists shared ids off the chain twice', () => {
    const items = [
      item('s', { next: 'a' }),
      item('a', { next: 'x' }),
      item('a', { next: 'y' }),
      item('x'),
      item('y'),
      item('d'),
      item('d'),
    ];
    expect(orderItems(items, 's')).toEqual(['s', 'a', 'y', 'x', 'd', 'd']);
    // By item, every one is listed once: the chain's "a" is the last bearer, the first follows
    // among the rest in document order.
    expect(orderItemIndices(items, 's')).toEqual([0, 2, 4, 1, 3, 5, 6]);
  });

  it.each<[string, Links[], string]>([
    ['a cycle', [item('D'), item('C', { next: 'A' }), item('B', { next: 'C' }), item('A', { next: 'B' })], 'A'],
    ['a start by file name', [item('x'), item('y', { file: 'images/start.png' })], 'start.png'],
    ['no start', [item('b', { next: 'a' }), item('a')], ''],
  ])('lists each item once, in the order of the ids where they are unique: %s', (_name, items, playStart) => {
    expect(orderItemIndices(items, playStart).map((index) => items[index].id)).toEqual(orderItems(items, playStart));
  });
});

describe('node ids', () => {
  it.each<[string, string[], string[]]>([
    ['unique ids are the node ids', ['a', 'b', '', '__proto__'], ['a', 'b', '', '__proto__']],
    ['every bearer of a shared id gets its own', ['red', 'x', 'red', 'red'], ['red#1', 'x', 'red#2', 'red#3']],
    ['never one that an item bears', ['red', 'red#1', 'red', 'red#2'], ['red#1(2)', 'red#1', 'red#2(2)', 'red#2']],
    ['nor one another node took', ['a#1', 'a', 'a#1', 'a'], ['a#1#1', 'a#1(2)', 'a#1#2', 'a#2']],
  ])('%s', (_name, ids, expected) => {
    const nodeIds = nodeIdsOf(ids.map((id) => ({ id })));
    expect(nodeIds).toEqual(expected);
    expect(new Set(nodeIds).size).toBe(ids.length);
  });
});

describe('itemLayout', () => {
  it('gives each item a place of its own; with unique ids, the places of circleLayout', () => {
    const unique = [item('d'), item('c', { next: 'a' }), item('b', { next: 'c' }), item('a', { next: 'b' })];
    const circle = circleLayout(unique, 'a');
    expect(itemLayout(unique, 'a')).toEqual(unique.map((entry) => circle.get(entry.id)));

    const shared = [item('x'), item('d'), item('d')];
    expect(itemLayout(shared, '')).toEqual([0, 1, 2].map((i) => circlePosition(i, 3)));
  });
});

describe('circlePosition', () => {
  it.each([
    [0, 0, 0, 0],
    [0, 1, 0, 0],
    [0, 2, 180, 0],
    [1, 2, 180, 360],
    [0, 4, 180, 0],
    [1, 4, 360, 180],
    [2, 4, 180, 360],
    [3, 4, 0, 180],
    [0, 6, 180, 0],
    [0, 7, 210, 0],
    [0, 10, 300, 0],
    [5, 10, 300, 600],
  ])('index %i of %i → (%d, %d)', (i, n, x, y) => {
    const position = circlePosition(i, n);
    expect(position.x).toBeCloseTo(x, 9);
    expect(position.y).toBeCloseTo(y, 9);
  });

  it('runs clockwise on screen (y grows downward)', () => {
    const second = circlePosition(1, 8);
    expect(second.x).toBeGreaterThan(240);
    expect(second.y).toBeLessThan(240);
  });
});

describe('circleLayout', () => {
  it('is empty for no items and (0, 0) for one', () => {
    expect(circleLayout([], '').size).toBe(0);
    expect([...circleLayout([item('only')], 'nothing')]).toEqual([['only', { x: 0, y: 0 }]]);
  });

  it('puts the start at the top and the chain clockwise after it', () => {
    const layout = circleLayout(
      [item('d'), item('c', { next: 'a' }), item('b', { next: 'c' }), item('a', { next: 'b' })],
      'a',
    );
    const rounded = [...layout].map(([id, p]) => [id, Math.round(p.x), Math.round(p.y)]);
    expect(rounded).toEqual([
      ['a', 180, 0],
      ['b', 360, 180],
      ['c', 180, 360],
      ['d', 0, 180],
    ]);
  });

  it('counts a repeated id twice and keeps the later position', () => {
    const layout = circleLayout([item('x'), item('d'), item('d')], '');
    expect(layout.size).toBe(2);
    const last = circlePosition(2, 3);
    expect(layout.get('d')).toEqual(last);
  });

  it('takes any text as an id, "__proto__" included', () => {
    const layout = circleLayout([item('__proto__'), item('constructor')], '__proto__');
    expect(layout.get('__proto__')).toEqual(circlePosition(0, 2));
    expect(layout.get('constructor')).toEqual(circlePosition(1, 2));
  });
});
