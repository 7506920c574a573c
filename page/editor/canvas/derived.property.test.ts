// What the editor derives from the document after every edit (issues, node ids, reference index,
// nodes, edges, what the canvas library is handed) is worked out from the last edit's result
// where little changed. Random documents through random sequences of the user's actions: after
// every step each such result equals the same thing worked out afresh.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { Rect } from '@xyflow/react';
import type { PlaylistFile, Point, ScanResult } from '../../model/types';
import { fileBaseName, nodeIdsOf, refIndexOf } from '../../model/graph';
import { listFacts } from '../../model/listFacts';
import { createPlaylistValidator, validatePlaylist } from '../../model/validation';
import {
  deleteSelected,
  dropItem,
  initialEditorState,
  moveNode,
  nodeIdsFor,
  patchSelected,
  selectNode,
  startAtSelected,
  type EditorState,
} from '../../model/editorState';
import { action, file, name, playlistFile, type Action } from '../../testing/arbitraries';
import { buildEdges, createEdgeBuilder } from './edges';
import { createNodeBuilder, type NodeInputs } from './nodes';
import { createHandOver, handOver } from './inView';

const scan: ScanResult = {
  videos: ['clip.mp4', 'red', '😀.mp4'].map((name) => ({ name, relative_path: `videos/${name}` })),
  images: ['é.png'].map((name) => ({ name, relative_path: `images/${name}` })),
};

const mediaUrl = (playRoot: string, file: string) => `asset://${playRoot}/${file}`;

function act(state: EditorState, step: Action): EditorState {
  const items = state.document.playlist;
  const select = (n: number) => (items.length === 0 ? state : selectNode(state, nodeIdsFor(items)[n % items.length]));
  switch (step.kind) {
    case 'drop':
      return dropItem(state, step.payload, step);
    case 'move':
      return items.length === 0 ? state : moveNode(state, nodeIdsFor(items)[step.at % items.length], step);
    case 'patch':
      return patchSelected(select(step.at), step.patch);
    case 'start':
      return startAtSelected(select(step.at));
    case 'delete':
      return deleteSelected(select(step.at));
  }
}

/**
 * The canvas's inputs as the editor hands them over: positions and selection by node id, the
 * positions the same map for as long as no position and no node id changes.
 */
function canvasInputs(state: EditorState, last?: { state: EditorState; inputs: NodeInputs }): NodeInputs {
  const items = state.document.playlist;
  const nodeIds = nodeIdsFor(items);
  let positions = new Map<string, Point>();
  state.keys.forEach((key, i) => positions.set(nodeIds[i], state.positions.get(key)!));
  if (
    last &&
    last.state.positions === state.positions &&
    last.state.keys === state.keys &&
    nodeIdsFor(last.state.document.playlist) === nodeIds
  ) {
    positions = last.inputs.positions as Map<string, Point>;
  }
  const selectedAt = state.selected === null ? -1 : state.keys.indexOf(state.selected);
  return {
    playRoot: '/show',
    items,
    playStart: state.document.play_start,
    positions,
    selectedId: selectedAt < 0 ? null : nodeIds[selectedAt],
  };
}

/** A deep copy with no object shared: nothing remembered of the original applies to it. */
const afresh = (document: PlaylistFile): PlaylistFile => structuredClone(document);

// Besides the user's everyday edits, a rename (of a shared id) and a relinked file: the edits
// that change how references resolve.
const anyAction: fc.Arbitrary<Action> = fc.oneof(
  { weight: 4, arbitrary: action },
  {
    weight: 1,
    arbitrary: fc.record({
      kind: fc.constant('patch' as const),
      at: fc.nat({ max: 40 }),
      patch: fc.oneof(fc.record({ id: name }), fc.record({ file })),
    }),
  },
);

// Windows around the layout's circle and far from it; a step keeps the last window half the time,
// so the step-by-step hand-over is exercised as well as the fresh one.
const windowChoice = fc.option(
  fc.record({ x: fc.integer({ min: -2000, max: 2000 }), y: fc.integer({ min: -2000, max: 2000 }) }),
  { nil: undefined, freq: 2 },
);

function run(start: PlaylistFile, steps: readonly [Action, { x: number; y: number } | undefined][]): void {
  let state = initialEditorState(start);
  const buildEdgesStepwise = createEdgeBuilder();
  const buildNodesStepwise = createNodeBuilder(mediaUrl);
  const handOverStepwise = createHandOver();
  const validateStepwise = createPlaylistValidator();
  let inputs = canvasInputs(state);
  let nodes = buildNodesStepwise([], inputs);
  let window: Rect | null = { x: -500, y: -500, width: 1500, height: 1200 };

  const check = () => {
    const items = state.document.playlist;
    const facts = listFacts(items);
    expect(facts.nodeIds).toEqual(nodeIdsOf(items));
    expect(facts.refs).toEqual(refIndexOf(items));
    expect([...facts.files]).toEqual([...new Set(items.map((item) => item.file))]);
    const ids = items.map((item) => item.id);
    expect(new Set(facts.duplicateIds)).toEqual(new Set(ids.filter((id, i) => ids.indexOf(id) !== i)));
    expect(facts.nodeIndex).toEqual(new Map(facts.nodeIds.map((id, i) => [id, i])));

    expect(validateStepwise(state.document, scan)).toEqual(validatePlaylist(afresh(state.document), scan));

    const edges = buildEdgesStepwise(items);
    expect(edges).toEqual(buildEdges(afresh(state.document).playlist));

    inputs = canvasInputs(state, { state: before, inputs });
    nodes = buildNodesStepwise(nodes, inputs);
    // A node that was rebuilt says it is not being dragged; a new one leaves that out.
    const plain = (list: typeof nodes) =>
      list.map(({ dragging, ...node }) => (dragging ? { ...node, dragging } : node));
    expect(plain(nodes)).toEqual(createNodeBuilder(mediaUrl)([], inputs));

    expect(handOverStepwise(nodes, edges, window)).toEqual(handOver(nodes, edges, window));
  };

  let before = state;
  check();
  for (const [step, place] of steps) {
    before = state;
    state = act(state, step);
    if (place) window = { ...place, width: 1500, height: 1200 };
    check();
  }
}

describe('what the editor derives after each edit', () => {
  it('equals the same worked out afresh, on random documents and actions', () => {
    fc.assert(
      fc.property(playlistFile, fc.array(fc.tuple(anyAction, windowChoice), { maxLength: 14 }), (start, steps) =>
        run(start, steps),
      ),
      { numRuns: 150 },
    );
    // A deadline against a hang only: the machine running the tests may be busy.
  }, 60_000);

  it('equals the same worked out afresh on a show large enough for each step to take the short way', () => {
    // 150 items in chains with labels and jumps: a timeout, a volume and a jump byte change one
    // item's edges in place; a rename, a new `next` and a move change them otherwise.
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
});
