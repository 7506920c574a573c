import { describe, expect, it } from 'vitest';
import type { Point, Item } from '../../model/types';
import { circleLayout } from '../../model/graph';
import { createNodeBuilder, itemNodeData, type NodeInputs } from './nodes';
import { item } from '../../testing/items';

const url = (root: string, file: string) => `media:${root}|${file}`;

describe('itemNodeData', () => {
  it.each<[string, Item, string, string | null, object]>([
    [
      'a plain video',
      item('a'),
      'b',
      null,
      {
        label: 'a',
        itemType: 'video',
        mediaSrc: 'media:/show|videos/a.mp4',
        isPlayStart: false,
        isReversePaired: false,
        isSelected: false,
      },
    ],
    [
      'the start item, selected',
      item('a', { type: 'image', file: 'images/a.png' }),
      'a',
      'a',
      { itemType: 'image', mediaSrc: 'media:/show|images/a.png', isPlayStart: true, isSelected: true },
    ],
    ['a start given by file base name marks nothing', item('a'), 'a.mp4', null, { isPlayStart: false }],
    ['a start that differs in case', item('a'), 'A', null, { isPlayStart: false }],
    ['a reversed file', item('a', { reversed_file: 'videos/a-rev.mp4' }), '', null, { isReversePaired: true }],
    ['an empty reversed file', item('a', { reversed_file: '' }), '', null, { isReversePaired: false }],
  ])('%s', (_name, it_, playStart, selectedId, expected) => {
    expect(itemNodeData(it_, '/show', playStart, selectedId, url)).toMatchObject(expected);
  });
});

describe('createNodeBuilder', () => {
  const items = [item('a', { next: 'b' }), item('b', { next: 'c' }), item('c')];
  const inputs = (over: Partial<NodeInputs> = {}): NodeInputs => ({
    playRoot: '/show',
    items,
    playStart: 'a',
    positions: new Map<string, Point>([['b', { x: 5, y: 6 }]]),
    selectedId: null,
    ...over,
  });

  it('places nodes from the positions map, else on the circle of the current items', () => {
    const nodes = createNodeBuilder(url)([], inputs());
    const circle = circleLayout(items, 'a');
    expect(nodes.map((node) => [node.id, node.type, node.position])).toEqual([
      ['a', 'playlistItem', circle.get('a')],
      ['b', 'playlistItem', { x: 5, y: 6 }],
      ['c', 'playlistItem', circle.get('c')],
    ]);
  });

  it('keeps every node that nothing touched, with what the canvas measured', () => {
    const build = createNodeBuilder(url);
    const first = build([], inputs());
    const measured = first.map((node) => ({ ...node, measured: { width: 132, height: 130 } }));
    const select = inputs({ selectedId: 'b' });
    const second = build(measured, select);
    expect(second[0]).toBe(measured[0]);
    expect(second[2]).toBe(measured[2]);
    expect(second[1]).not.toBe(measured[1]);
    expect(second[1]).toMatchObject({ measured: { width: 132, height: 130 }, data: { isSelected: true } });

    const patched = [items[0], { ...items[1], type: 'image' }, items[2]];
    const third = build(second, { ...select, items: patched });
    expect(third[0]).toBe(second[0]);
    expect(third[1].data).toMatchObject({ itemType: 'image', isSelected: true });
    // A changed item whose node looks the same keeps its node.
    expect(build(third, { ...select, items: [{ ...patched[0] }, patched[1], patched[2]] })[0]).toBe(third[0]);
  });

  it('rings the node of the item a rehearsal plays, and changes only the nodes it leaves and reaches', () => {
    const build = createNodeBuilder(url);
    const first = build([], inputs({ selectedId: 'a', playingId: 'b' }));
    expect(first.map((node) => [node.data.isSelected, node.data.isPlaying])).toEqual([
      [true, false],
      [false, true],
      [false, false],
    ]);
    const next = build(first, inputs({ selectedId: 'a', playingId: 'c' }));
    expect([next[0] === first[0], next[1] === first[1], next[2] === first[2]]).toEqual([true, false, false]);
    expect(next.map((node) => node.data.isPlaying)).toEqual([false, false, true]);
    expect(build(next, inputs({ selectedId: 'a' })).map((node) => node.data.isPlaying)).toEqual([false, false, false]);
  });

  it('draws each bearer of a shared id as a node of its own, at its own place, selected alone', () => {
    const shared = [item('red', { file: 'videos/1.mp4' }), item('x'), item('red', { file: 'videos/2.mp4' })];
    const nodes = createNodeBuilder(url)(
      [],
      inputs({ items: shared, playStart: 'red', selectedId: 'red#2', positions: new Map([['red#1', { x: 1, y: 2 }]]) }),
    );
    expect(
      nodes.map((node) => [node.id, node.data.label, node.data.isPlayStart, node.data.isSelected, node.data.mediaSrc]),
    ).toEqual([
      ['red#1', 'red', true, false, 'media:/show|videos/1.mp4'],
      ['x', 'x', false, false, 'media:/show|videos/x.mp4'],
      ['red#2', 'red', true, true, 'media:/show|videos/2.mp4'],
    ]);
    expect(nodes[0].position).toEqual({ x: 1, y: 2 });
    expect(nodes[2].position).not.toEqual(nodes[1].position);
    expect(nodes[2].position).not.toEqual(nodes[0].position);
  });

  it('moves a node to its new position and ends a drag the canvas was showing', () => {
    const build = createNodeBuilder(url);
    const first = build([], inputs());
    const dragging = first.map((node) =>
      node.id === 'b' ? { ...node, position: { x: 50, y: 60 }, dragging: true } : node,
    );
    const moved = build(dragging, inputs({ positions: new Map([['b', { x: 50, y: 60 }]]) }));
    expect(moved[1]).toMatchObject({ position: { x: 50, y: 60 }, dragging: false });
  });
});
