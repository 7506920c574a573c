// What the editor derives from the open document after every edit: the facts of its item lists,
// its issues, the files placed, the canvas's positions by node id, its nodes and edges, and the
// elements in the area around the view. Each piece is worked out from its last result where
// little changed, so it must see the edits of one document in the order they were made: the
// editor shell makes one instance for the open document and hands it down, and a test takes a
// fresh instance as the reference. No React here.

import { placedFiles as placedFilesOf } from '../../model/document';
import { positionsByNode, selectedNode, type EditorState } from '../../model/editorState';
import { GrowingMap, type KeyLookup } from '../../model/growingMap';
import { createListFacts, extendsList, type FactsOf } from '../../model/listFacts';
import type { Item, PlaylistFile, Point, ScanResult, ValidationIssue } from '../../model/types';
import { createPlaylistValidator } from '../../model/validation';
import { createEdgeBuilder, type GradientEdgeRecord } from './edges';
import { createElementsInArea, type ElementsInArea } from './inView';
import { createNodeBuilder, type ItemNode, type NodeInputs } from './nodes';
import type { Rect } from '@xyflow/react';

/** The editor's positions and selection as the canvas names them, by node id. */
export interface CanvasPlaces {
  /**
   * The same map for as long as no position and no node id changes. After nodes were only added,
   * a `GrowingMap` grown from the last one, holding the added nodes' positions alone.
   */
  positions: KeyLookup<string, Point>;
  selectedId: string | null;
}

export interface DerivedData {
  /** The facts of an item list (ids, files, node ids, references), grown from the last list's. */
  facts: FactsOf;
  /** `validatePlaylist` of the document. */
  issues(document: PlaylistFile, scan: ScanResult): ValidationIssue[];
  /** The files placed: the same set while the items hold the same files. */
  placedFiles(items: readonly Item[]): ReadonlySet<string>;
  canvasPlaces(state: Pick<EditorState, 'document' | 'keys' | 'positions' | 'selected'>): CanvasPlaces;
  /** The canvas's nodes, from its current copy and the inputs (`createNodeBuilder`). */
  nodes(current: readonly ItemNode[], inputs: NodeInputs): ItemNode[];
  /** The canvas's edges (`createEdgeBuilder`). */
  edges(items: readonly Item[]): GradientEdgeRecord[];
  /** What the canvas library is given for an area (`createElementsInArea`). */
  elementsInArea(nodes: readonly ItemNode[], edges: readonly GradientEdgeRecord[], area: Rect | null): ElementsInArea;
}

function sameStrings(a: readonly string[], b: readonly string[]): boolean {
  return a === b || (a.length === b.length && a.every((x, i) => x === b[i]));
}

export function createDerivedData(mediaUrl: (playRoot: string, relativePath: string) => string): DerivedData {
  const facts = createListFacts();
  const validate = createPlaylistValidator();
  let placed: ReadonlySet<string> | undefined;
  // The node ids and positions last handed to the canvas: kept while equal, so that most edits
  // leave the canvas's positions be.
  let nodeIds: readonly string[] = [];
  let places: {
    keys: EditorState['keys'];
    positions: EditorState['positions'];
    nodeIds: readonly string[];
    byNode: KeyLookup<string, Point>;
  } | null = null;

  /**
   * The last positions grown by the nodes of items added at the end (a drop), or null when
   * anything else changed: an earlier item's key, node id or position.
   */
  const grownPlaces = (
    last: NonNullable<typeof places>,
    state: Pick<EditorState, 'keys' | 'positions'>,
    ids: readonly string[],
  ): KeyLookup<string, Point> | null => {
    if (!extendsList(last.keys, state.keys) || !extendsList(last.nodeIds, ids)) return null;
    const added = state.keys.length - last.keys.length;
    const { positions } = state;
    // Grown from the last positions by the added keys alone (a drop), the earlier keys' places are
    // those of the last positions; otherwise each is compared.
    const onlyAdded =
      positions instanceof GrowingMap &&
      positions.grewFrom(last.positions) &&
      positions.ownSize <= added &&
      state.keys.slice(last.keys.length).filter((key) => positions.ownHas(key)).length === positions.ownSize;
    if (!onlyAdded) for (const key of last.keys) if (positions.get(key) !== last.positions.get(key)) return null;
    const grown = new GrowingMap(last.byNode);
    for (let i = last.keys.length; i < state.keys.length; i++) {
      const position = state.positions.get(state.keys[i]);
      if (position) grown.set(ids[i], position);
    }
    return grown;
  };

  return {
    facts,
    issues(document, scan) {
      // The facts first: the check then finds them grown from the last list's.
      facts(document.playlist);
      return validate(document, scan);
    },
    placedFiles(items) {
      facts(items);
      placed = placedFilesOf(items, placed);
      return placed;
    },
    canvasPlaces(state) {
      const ids = facts(state.document.playlist).nodeIds;
      if (!sameStrings(ids, nodeIds)) nodeIds = ids;
      if (!places || places.keys !== state.keys || places.positions !== state.positions || places.nodeIds !== nodeIds) {
        const byNode = (places && grownPlaces(places, state, nodeIds)) ?? positionsByNode(state, nodeIds);
        places = { keys: state.keys, positions: state.positions, nodeIds, byNode };
      }
      return { positions: places.byNode, selectedId: selectedNode(state, nodeIds) };
    },
    nodes: createNodeBuilder(mediaUrl, facts),
    edges: createEdgeBuilder(facts),
    elementsInArea: createElementsInArea(),
  };
}
