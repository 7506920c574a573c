// What the editor derives from the document after every edit (list facts, issues, placed files,
// positions by node id, nodes, edges, the elements in the area around the view) is worked out
// from the last edit's result where little changed. Random documents through random sequences of
// the user's actions, made and drawn with the editor's own calls in the editor's order: after
// every step each result equals the same worked out by a fresh instance from a deep copy.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { Rect } from '@xyflow/react';
import type { PlaylistFile, ScanResult } from '../../model/types';
import { fileBaseName, nodeIdsOf, refIndexOf } from '../../model/graph';
import { initialEditorState, type EditorState } from '../../model/editorState';
import { entriesOf } from '../../model/growingMap';
import { listFacts } from '../../model/listFacts';
import { action, playlistFile, type Action } from '../../testing/arbitraries';
import { perform } from '../../testing/userActions';
import { createDerivedData, type DerivedData } from './derivedData';
import type { NodeInputs, ItemNode } from './nodes';
import type { GradientEdgeRecord } from './edges';
import { elementsInArea } from './inView';

const scan: ScanResult = {
  videos: ['clip.mp4', 'red', 'red#1', '😀.mp4'].map((name) => ({ name, relative_path: `videos/${name}` })),
  images: ['é.png'].map((name) => ({ name, relative_path: `images/${name}` })),
};

const mediaUrl = (playRoot: string, file: string) => `asset://${playRoot}/${file}`;

/** A deep copy with no object shared: nothing remembered of the original applies to it. */
const afresh = (state: EditorState): EditorState => ({ ...state, document: structuredClone(state.document) });

/**
 * What the editor draws for a state, asked of `derived` in the editor's own order: the shell's
 * issues, placed files and places, then the canvas's nodes (only when its inputs changed), its
 * edges (only when the items changed) and the elements in the area.
 */
function draw(derived: DerivedData, state: EditorState, area: Rect | null, last?: Drawn): Drawn {
  const items = state.document.playlist;
  const issues = derived.issues(state.document, scan);
  const placed = derived.placedFiles(items);
  const places = derived.canvasPlaces(state);
  const inputs: NodeInputs = { playRoot: '/show', items, playStart: state.document.play_start, ...places };
  const sameInputs =
    last !== undefined &&
    (Object.keys(inputs) as (keyof NodeInputs)[]).every((key) => inputs[key] === last.inputs[key]);
  const nodes = sameInputs ? last.nodes : derived.nodes(last?.nodes ?? [], inputs);
  const edges = last !== undefined && last.inputs.items === items ? last.edges : derived.edges(items);
  const shown = derived.elementsInArea(nodes, edges, area);
  return { issues, placed, inputs, nodes, edges, shown };
}

interface Drawn {
  issues: unknown;
  placed: ReadonlySet<string>;
  inputs: NodeInputs;
  nodes: ItemNode[];
  edges: GradientEdgeRecord[];
  shown: unknown;
}

// Besides the user's everyday edits, more of those that change how references resolve: a new id
// for a shared one, a relinked file, a drop of a file named like a made node id.
const anyAction: fc.Arbitrary<Action> = fc.oneof(
  { weight: 4, arbitrary: action },
  {
    weight: 1,
    arbitrary: fc.oneof(
      fc.record({
        kind: fc.constant('rename' as const),
        at: fc.nat({ max: 40 }),
        id: fc.constantFrom('red#1', 'red', 'Red', 'clip.mp4'),
      }),
      fc.record({
        kind: fc.constant('drop' as const),
        payload: fc.record({
          relativePath: fc.constantFrom('videos/red#1', 'videos/red#2', 'videos/red'),
          kind: fc.constant('video' as const),
        }),
        x: fc.constant(0),
        y: fc.constant(0),
      }),
    ),
  },
);

// Areas around the layout's circle and far from it; a step keeps the last area half the time,
// so the step-by-step elements are worked out as well as fresh ones.
const areaChoice = fc.option(
  fc.record({ x: fc.integer({ min: -2000, max: 2000 }), y: fc.integer({ min: -2000, max: 2000 }) }),
  { nil: undefined, freq: 2 },
);

function run(start: PlaylistFile, steps: readonly [Action, { x: number; y: number } | undefined][]): void {
  let state = initialEditorState(start);
  // The editor's one instance, asked in the editor's order after every state it draws.
  const derived = createDerivedData(mediaUrl);
  let area: Rect | null = { x: -500, y: -500, width: 1500, height: 1200 };
  let drawn = draw(derived, state, area);

  const check = () => {
    const items = state.document.playlist;
    // The facts the instance found for the list it was last asked about: asking again changes nothing.
    const facts = derived.facts(items);
    expect(listFacts(items)).toBe(facts);
    expect(facts.nodeIds).toEqual(nodeIdsOf(items));
    const refs = refIndexOf(items);
    expect(entriesOf(facts.refs.byId)).toEqual(refs.byId);
    expect(entriesOf(facts.refs.byBaseName)).toEqual(refs.byBaseName);
    expect([...facts.files]).toEqual([...new Set(items.map((item) => item.file))]);
    const ids = items.map((item) => item.id);
    expect(new Set(facts.duplicateIds)).toEqual(new Set(ids.filter((id, i) => ids.indexOf(id) !== i)));
    expect(entriesOf(facts.nodeIndex)).toEqual(new Map(facts.nodeIds.map((id, i) => [id, i])));

    // The reference: a fresh instance drawing a deep copy, with nothing of the editor's.
    const fresh = draw(createDerivedData(mediaUrl), afresh(state), area);
    expect(drawn.issues).toEqual(fresh.issues);
    // A set: the library keeps the one it has while the files are the same.
    expect(drawn.placed).toEqual(fresh.placed);
    // Entries in node order, whether the map was grown or made afresh.
    expect([...entriesOf(drawn.inputs.positions)]).toEqual([...entriesOf(fresh.inputs.positions)]);
    expect(drawn.inputs.selectedId).toEqual(fresh.inputs.selectedId);
    expect(drawn.edges).toEqual(fresh.edges);
    // A node that was rebuilt says it is not being dragged; a new one leaves that out.
    const plain = (list: ItemNode[]) => list.map(({ dragging, ...node }) => (dragging ? { ...node, dragging } : node));
    expect(plain(drawn.nodes)).toEqual(fresh.nodes);
    expect(drawn.shown).toEqual(elementsInArea(drawn.nodes, drawn.edges, area));
  };

  check();
  for (const [step, place] of steps) {
    if (place) {
      area = { ...place, width: 1500, height: 1200 };
      drawn = { ...drawn, shown: derived.elementsInArea(drawn.nodes, drawn.edges, area) };
    }
    state = perform(state, step, (shown) => (drawn = draw(derived, shown, area, drawn))).state;
    check();
  }
}

describe('what the editor derives after each edit', () => {
  it('equals the same worked out afresh, on random documents and actions', () => {
    fc.assert(
      fc.property(playlistFile, fc.array(fc.tuple(anyAction, areaChoice), { maxLength: 14 }), (start, steps) =>
        run(start, steps),
      ),
      { numRuns: 150 },
    );
    // A deadline against a hang only: the machine running the tests may be busy.
  }, 60_000);

  it('equals the same worked out afresh on a show large enough for each step to take the short way', () => {
    // 150 items in chains with labels and jumps: a timeout, a volume and a jump byte change one
    // item's edges in place; a new `next`, a start, a delete and a drop change them otherwise.
    const playlist = Array.from({ length: 150 }, (_, i) => ({
      type: i % 2 ? 'image' : 'video',
      id: `item ${i}`,
      file: i % 2 ? 'images/é.png' : `videos/${i % 3 ? 'clip.mp4' : 'red'}`,
      next: `item ${(i + 1) % 150}`,
      timeout: 3,
      serial_triggers: i % 5 ? [] : [{ receive: 65, jump_to: `item ${(i * 7) % 150}` }],
      time_triggers: [],
    }));
    const start: PlaylistFile = { play_start: 'item 0', media_path: '.', playlist };
    const near = { x: 4000, y: 0 };
    const steps: [Action, { x: number; y: number } | undefined][] = [
      [{ kind: 'patch', at: 1, patch: { timeout: 9 } }, near],
      [{ kind: 'patch', at: 1, patch: { timeout: 10 } }, undefined],
      [{ kind: 'patch', at: 5, patch: { serial_triggers: [{ receive: 66, jump_to: 'item 9' }] } }, undefined],
      [{ kind: 'patch', at: 5, patch: { volume: 2n ** 60n } }, undefined],
      [{ kind: 'move', at: 3, x: 4100, y: 50 }, undefined],
      [{ kind: 'move', at: 3, x: -9000, y: 50 }, undefined],
      [{ kind: 'patch', at: 2, patch: { next: 'item 0' } }, undefined],
      [{ kind: 'patch', at: 7, patch: { next: fileBaseName('videos/red') } }, undefined],
      [{ kind: 'start', at: 4 }, undefined],
      [{ kind: 'delete', at: 6 }, undefined],
      [{ kind: 'drop', payload: { relativePath: 'videos/red', kind: 'video' }, x: 4000, y: 10 }, undefined],
      [
        { kind: 'patch', at: 149, patch: { timeout: 4 } },
        { x: -20000, y: 8000 },
      ],
    ];
    run(start, steps);
  });

  it('equals the same worked out afresh when a drop makes an item whose id is a node id made for a shared one', () => {
    // The two "red"s are drawn as red#1 and red#2, and "z" leads to the first; a dropped file
    // named red#1 takes that node id, and the first "red" is drawn under another.
    const video = (id: string, file: string, next?: string) => ({
      type: 'video',
      id,
      file,
      next,
      serial_triggers: [],
      time_triggers: [],
    });
    const start: PlaylistFile = {
      play_start: 'z',
      media_path: '.',
      playlist: [video('red', 'videos/red'), video('red', 'videos/clip.mp4'), video('z', 'videos/😀.mp4', 'red')],
    };
    run(start, [[{ kind: 'drop', payload: { relativePath: 'videos/red#1', kind: 'video' }, x: 0, y: 0 }, undefined]]);
  });
});
