import { describe, expect, it } from 'vitest';
import type { Item } from '../../model/types';
import { buildEdges, createEdgeBuilder, parallelOffset, spreadParallelEdges, type GradientEdgeRecord } from './edges';
import { item } from '../../testing/items';

/** An edge as a short line: "id source→target label@offset". */
const line = (edge: GradientEdgeRecord) =>
  `${edge.id} ${edge.source}→${edge.target}${edge.data!.label !== undefined ? ` "${edge.data!.label}"` : ''}@${edge.data!.curveOffset}`;

describe('buildEdges', () => {
  it.each<[string, Item[], string[]]>([
    ['a video next: no label', [item('a', { next: 'b' }), item('b')], ['next-a a→b@0']],
    ['an image next without timeout: 5s', [item('a', { type: 'image', next: 'b' }), item('b')], ['next-a a→b "5s"@0']],
    [
      'an image next with its timeout',
      [item('a', { type: 'image', timeout: 12, next: 'b' }), item('b')],
      ['next-a a→b "12s"@0'],
    ],
    ['a next by file base name', [item('a', { next: 'b.mp4' }), item('b')], ['next-a a→b@0']],
    ['a self-next: nothing', [item('a', { next: 'a' })], []],
    ['a self-next by file name: nothing', [item('a', { next: 'a.mp4' })], []],
    ['an unresolved next and jump: nothing', [item('a', { next: 'gone', jumps: [[1, 'gone']] })], []],
    ['an empty next: nothing', [item('a', { next: '' }), item('')], []],
    ['a self-jump', [item('a', { jumps: [[7, 'a']] })], ['serial-a-0 a→a "7"@0']],
    [
      'receive 0 and a 64-bit receive',
      [
        item('a', {
          jumps: [
            [0, 'b'],
            [2n ** 63n - 1n, 'c'],
          ],
        }),
        item('b'),
        item('c'),
      ],
      ['serial-a-0 a→b "0"@0', 'serial-a-1 a→c "9223372036854775807"@0'],
    ],
    [
      'next first, then jumps in list order, items in document order',
      [
        item('a', {
          next: 'c',
          jumps: [
            [1, 'b'],
            [2, 'gone'],
            [3, 'c'],
          ],
        }),
        item('b', { next: 'c' }),
        item('c'),
      ],
      ['next-a a→c@-23', 'serial-a-0 a→b "1"@0', 'serial-a-2 a→c "3"@23', 'next-b b→c@0'],
    ],
    // Each offset is taken along the edge's own normal: against the first edge, the sign turns.
    [
      'A → B and B → A form one group and bow apart',
      [item('A', { next: 'B' }), item('B', { next: 'A' })],
      ['next-A A→B@-23', 'next-B B→A@-23'],
    ],
    [
      'three edges, the last against the first two',
      [item('A', { next: 'B', jumps: [[1, 'B']] }), item('B', { next: 'A' })],
      ['next-A A→B@-46', 'serial-A-0 A→B "1"@0', 'next-B B→A@-46'],
    ],
    [
      'the first edge of the group sets the direction, whoever owns it',
      [
        item('A', {
          jumps: [
            [1, 'B'],
            [2, 'B'],
          ],
        }),
        item('B', { next: 'A' }),
      ],
      ['serial-A-0 A→B "1"@-46', 'serial-A-1 A→B "2"@0', 'next-B B→A@-46'],
    ],
    [
      'four edges alternating',
      [item('A', { next: 'B', jumps: [[1, 'B']] }), item('B', { next: 'A', jumps: [[2, 'A']] })],
      ['next-A A→B@-69', 'serial-A-0 A→B "1"@-23', 'next-B B→A@-23', 'serial-B-0 B→A "2"@-69'],
    ],
    [
      'self-jumps keep their offsets',
      [
        item('a', {
          jumps: [
            [1, 'a'],
            [2, 'a'],
          ],
        }),
      ],
      ['serial-a-0 a→a "1"@-23', 'serial-a-1 a→a "2"@23'],
    ],
    [
      'two equal triggers keep their own indices',
      [
        item('a', {
          jumps: [
            [5, 'b'],
            [5, 'b'],
          ],
        }),
        item('b'),
      ],
      ['serial-a-0 a→b "5"@-23', 'serial-a-1 a→b "5"@23'],
    ],
    [
      'ids with spaces and suffixes',
      [item('clip.mp4', { next: 'clip.mp4(2)' }), item('clip.mp4(2)', { next: 'my clip' }), item('my clip')],
      ['next-clip.mp4 clip.mp4→clip.mp4(2)@0', 'next-clip.mp4(2) clip.mp4(2)→my clip@0'],
    ],
    [
      'a shared id: each bearer its own edges, references reach the first bearer',
      [
        item('intro', { next: 'red' }),
        item('red', { next: 'intro', jumps: [[1, 'red']] }),
        item('red', { next: 'red', jumps: [[2, 'intro']] }),
      ],
      [
        'next-intro intro→red#1@-23',
        'next-red#1 red#1→intro@-23',
        'serial-red#1-0 red#1→red#1 "1"@0',
        'next-red#2 red#2→red#1@0',
        'serial-red#2-0 red#2→intro "2"@0',
      ],
    ],
  ])('%s', (_name, items, expected) => {
    expect(buildEdges(items).map(line)).toEqual(expected);
  });

  it('draws next edges solid and serial edges dashed, each in its theme colours with a closed head', () => {
    const [next, serial] = buildEdges([item('a', { next: 'b', jumps: [[1, 'a']] }), item('b')]);
    expect(next).toMatchObject({
      type: 'gradient',
      style: { strokeWidth: 1.5 },
      markerEnd: { type: 'arrowclosed', color: 'var(--edge-next-end)' },
      selectable: false,
      focusable: false,
      data: { startColor: 'var(--edge-next-start)', endColor: 'var(--edge-next-end)' },
    });
    expect(next.style).not.toHaveProperty('strokeDasharray');
    expect(serial).toMatchObject({
      style: { strokeWidth: 1.5, strokeDasharray: '9 6' },
      markerEnd: { type: 'arrowclosed', color: 'var(--edge-serial-end)' },
      data: { startColor: 'var(--edge-serial-start)', endColor: 'var(--edge-serial-end)' },
    });
  });
});

describe('parallel edges', () => {
  it.each([
    [1, [0]],
    [2, [-23, 23]],
    [3, [-46, 0, 46]],
    [4, [-69, -23, 23, 69]],
  ])('%i edges between one pair get %j', (count, offsets) => {
    expect(Array.from({ length: count }, (_, i) => parallelOffset(i, count))).toEqual(offsets);
    const jumps = Array.from({ length: count }, (_, i): [number, string] => [i, i % 2 ? 'a' : 'b']);
    const items = [
      item('a', { jumps: jumps.filter(([, to]) => to === 'b') }),
      item('b', { jumps: jumps.filter(([, to]) => to === 'a') }),
    ];
    // a's edges come first and set the direction; b's run against them and turn their sign.
    expect(buildEdges(items).map((edge) => (edge.source === 'a' ? 1 : -1) * edge.data!.curveOffset)).toEqual(offsets);
  });

  it('groups by the unordered pair and leaves edges of other pairs alone', () => {
    const edges = buildEdges([
      item('a', { next: 'b', jumps: [[1, 'c']] }),
      item('b', { jumps: [[2, 'a']] }),
      item('c'),
    ]);
    const spread = spreadParallelEdges(edges);
    expect(spread.map(line)).toEqual(['next-a a→b@-23', 'serial-a-0 a→c "1"@0', 'serial-b-0 b→a "2"@-23']);
    expect(spread[1]).toBe(edges[1]);
  });
});

describe('createEdgeBuilder', () => {
  const a = item('a', { next: 'b', jumps: [[1, 'c']] });
  const b = item('b', { type: 'image', next: 'c' });
  const c = item('c', { next: 'a' });

  it('hands back the same edges while nothing changes, and new ones only where an item changed', () => {
    const build = createEdgeBuilder();
    const first = build([a, b, c]);
    expect(build([a, b, c])).toBe(first);
    // A new item without links changes no edge: the very same list comes back.
    expect(build([a, b, c, item('d')])).toBe(first);
    expect(build([a, b, c])).toBe(first);

    const second = build([a, { ...b, timeout: 9 }, c]);
    expect(second.map(line)).toEqual(['next-a a→b@0', 'serial-a-0 a→c "1"@-23', 'next-b b→c "9s"@0', 'next-c c→a@-23']);
    second.forEach((edge, i) => (edge.id === 'next-b' ? expect(edge).not.toBe(first[i]) : expect(edge).toBe(first[i])));

    // A new jump joins a pair that already has two edges; then only its label changes, and the
    // offsets of all three stay as they were spread.
    const withJump = (receive: number) => [a, b, { ...c, serial_triggers: [{ receive, jump_to: 'a' }] }];
    expect(build(withJump(7))).toEqual(buildEdges(withJump(7)));
    const relabelled = build(withJump(8));
    expect(relabelled).toEqual(buildEdges(withJump(8)));
    expect(relabelled.map(line)).toContain('serial-c-0 c→a "8"@-46');
  });

  it('resolves again when the ids or files that references name change', () => {
    const build = createEdgeBuilder();
    expect(build([a, b]).map(line)).toEqual(['next-a a→b@0']);
    expect(build([a, { ...b, id: 'renamed' }]).map(line)).toEqual([]);
    expect(build([a, { ...b, id: 'renamed', file: 'images/b' }]).map(line)).toEqual(['next-a a→renamed@0']);
  });

  it('follows a reference that a new or removed item takes over, and keeps every other edge', () => {
    // x's next names "b" by file base name until an item with the id "b" appears after it.
    const x = item('x', { file: 'videos/b', next: 'c' });
    const y = item('y', { next: 'b', jumps: [[2, 'x']] });
    const build = createEdgeBuilder();
    const steps: Item[][] = [
      [x, y, c],
      [x, y, c, b],
      [x, y, c, b, item('b(2)')],
      [x, y, c],
    ];
    let last: GradientEdgeRecord[] = [];
    for (const items of steps) {
      const edges = build(items);
      expect(edges).toEqual(buildEdges(items));
      for (const edge of edges) {
        const before = last.find((old) => old.id === edge.id);
        if (before && before.target === edge.target && before.data!.curveOffset === edge.data!.curveOffset)
          expect(edge).toBe(before);
      }
      last = edges;
    }
    expect(build([x, y, c, b]).find((edge) => edge.id === 'next-y')!.target).toBe('b');
    expect(build([x, y, c]).find((edge) => edge.id === 'next-y')!.target).toBe('x');
  });

  it('matches buildEdges over edits of opposite links', () => {
    // Each step changes one thing: a link against the group's first edge appears, is relabelled,
    // turns round, and the first edge goes, so that the group's direction changes hands.
    const jump = (receive: number, jump_to: string) => ({ receive, jump_to });
    const A = item('A', { next: 'B' });
    const B = item('B');
    const C = item('C', { next: 'A' });
    const steps: Item[][] = [
      [A, B, C],
      [A, { ...B, next: 'A' }, C],
      [A, { ...B, next: 'A', serial_triggers: [jump(4, 'A')] }, C],
      [A, { ...B, next: 'A', serial_triggers: [jump(5, 'A')] }, C],
      [A, { ...B, type: 'image', timeout: 3, next: 'A', serial_triggers: [jump(5, 'A')] }, C],
      [
        { ...A, serial_triggers: [{ receive: 9, jump_to: 'B' }] },
        { ...B, next: 'A', serial_triggers: [jump(5, 'A')] },
        C,
      ],
      [{ ...A, next: undefined }, { ...B, next: 'A', serial_triggers: [jump(5, 'A')] }, C],
      [{ ...A, next: 'C' }, { ...B, next: 'A', serial_triggers: [jump(5, 'A')] }, C],
      [{ ...A, next: 'C' }, { ...B, next: 'A', serial_triggers: [jump(5, 'B.mp4')] }, C],
      [
        { ...A, next: 'C' },
        { ...B, next: 'A', serial_triggers: [jump(5, 'B.mp4')] },
        { ...C, next: 'B' },
      ],
      [
        { ...A, next: 'C' },
        { ...B, next: 'C', serial_triggers: [jump(5, 'C')] },
        { ...C, next: 'B' },
      ],
      [
        { ...B, next: 'C', serial_triggers: [jump(5, 'C')] },
        { ...C, next: 'B' },
        { ...A, next: 'C' },
      ],
      [
        { ...B, next: 'C', serial_triggers: [jump(5, 'C')] },
        { ...C, next: 'B' },
      ],
    ];
    const build = createEdgeBuilder();
    for (const items of steps) expect(build(items).map(line)).toEqual(buildEdges(items).map(line));
    // And from every step on, with a builder that first sees the show there.
    for (let from = 1; from < steps.length; from++) {
      const fresh = createEdgeBuilder();
      for (const items of steps.slice(from)) expect(fresh(items)).toEqual(buildEdges(items));
    }
  });

  it('gives the edges of an id new ids once another item comes to share it, and back when it goes', () => {
    const build = createEdgeBuilder();
    const red = item('red', { next: 'a', jumps: [[1, 'a']] });
    const steps: Item[][] = [
      [a, red],
      [a, red, item('red')],
      [a, red, item('red'), item('z', { next: 'red' })],
      [a, red],
    ];
    for (const items of steps) expect(build(items)).toEqual(buildEdges(items));
    expect(build([a, red, item('red')]).map((edge) => edge.id)).toEqual(['next-red#1', 'serial-red#1-0']);
  });

  it('matches buildEdges on a large show', () => {
    const items = Array.from({ length: 300 }, (_, i) =>
      item(`n${i}`, {
        next: `n${(i + 1) % 300}`,
        jumps: [
          [i % 3, `n${(i * 7) % 300}`],
          [0, `n${i}`],
        ],
      }),
    );
    expect(createEdgeBuilder()(items)).toEqual(buildEdges(items));
  });
});
