import { describe, expect, it } from 'vitest';
import { item } from '../../testing/items';
import { FIND_LIMIT, findItems } from './find';

const show = [
  item('Intro', { file: 'videos/intro.mp4' }),
  item('menu', { type: 'image', file: 'images/Menu Card.PNG' }),
  item('loop.mp4', { file: 'videos/loop.mp4' }),
  item('credits', { file: 'videos/intro-outro.mp4' }),
  item('Intro', { file: 'videos/second intro.mp4' }),
];

const found = (query: string) => findItems(show, query).map(({ index, id, fileName }) => [index, id, fileName]);

describe('findItems', () => {
  it.each<[string, string, (string | number | null)[][]]>([
    [
      'by id or file name, letter case ignored, in document order',
      'INTRO',
      [
        [0, 'Intro', 'intro.mp4'],
        [3, 'credits', 'intro-outro.mp4'],
        [4, 'Intro', 'second intro.mp4'],
      ],
    ],
    ['by the file name only, not its folder', 'videos', []],
    ['a file name like the id is not repeated', 'loop', [[2, 'loop.mp4', null]]],
    ['spaces as typed', 'card.p', [[1, 'menu', 'Menu Card.PNG']]],
    ['never across the id into the file name', 'menumenu', []],
    ['nothing for an empty text', '', []],
  ])('%s', (_case, query, expected) => {
    expect(found(query)).toEqual(expected);
  });

  it(`lists the first ${FIND_LIMIT} matches of a large show`, () => {
    const items = Array.from({ length: 10_000 }, (_, i) => item(`item ${i}`));
    const first = findItems(items, 'ITEM 1');
    expect(first.map((entry) => entry.id)).toEqual([
      'item 1',
      ...Array.from({ length: 10 }, (_, i) => `item ${10 + i}`),
      ...Array.from({ length: 9 }, (_, i) => `item ${100 + i}`),
    ]);
    expect(findItems(items, 'item 9999').map((entry) => entry.index)).toEqual([9999]);
  });

  it('follows an edit of an item', () => {
    const before = [item('alpha'), item('beta')];
    expect(findItems(before, 'gamma')).toEqual([]);
    const after = [before[0], { ...before[1], id: 'gamma' }];
    expect(findItems(after, 'gamma').map((entry) => entry.index)).toEqual([1]);
  });
});
