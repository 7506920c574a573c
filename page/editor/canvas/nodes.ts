// The canvas's nodes, derived from the items and the editor's positions and selection. No React
// here. A node that nothing touched is handed back as the same object, so the canvas redraws only
// the nodes that changed.

import type { Node, NodeHandle } from '@xyflow/react';
import type { Point, Item } from '../../model/types';
import { itemLayout } from '../../model/graph';
import { GrowingMap, type KeyLookup } from '../../model/growingMap';
import { createListFacts, extendsList, type FactsOf } from '../../model/listFacts';

export interface ItemNodeData extends Record<string, unknown> {
  label: string;
  itemType: string;
  mediaSrc: string;
  isPlayStart: boolean;
  isReversePaired: boolean;
  isSelected: boolean;
  /** The item a rehearsal plays. */
  isPlaying: boolean;
}

export type ItemNode = Node<ItemNodeData, 'playlistItem'>;

export interface NodeInputs {
  playRoot: string;
  items: readonly Item[];
  playStart: string;
  /**
   * Node id → position (`nodeIdsOf`: the item's id unless it is shared). A `GrowingMap` grown from
   * the last call's holds only the positions of nodes added since (`canvasPlaces`).
   */
  positions: KeyLookup<string, Point>;
  /** The selected node's id. */
  selectedId: string | null;
  /** The node of the item a rehearsal plays, if one runs. */
  playingId?: string | null;
}

/**
 * The size the style sheet gives a node (132 wide; padding, picture, gap, one line of label,
 * padding, borders). Nodes out of view are never drawn, so fitting the view and anchoring edges
 * at them rely on these figures until a node has been drawn and measured once.
 */
export const NODE_WIDTH = 132;
export const NODE_HEIGHT = 124;
/** The handles' size in the style sheet; edges end on their outer sides. */
const HANDLE_SIZE = 6;

const declaredHandles: NodeHandle[] = [
  {
    type: 'target',
    position: 'top' as NodeHandle['position'],
    x: (NODE_WIDTH - HANDLE_SIZE) / 2,
    y: -HANDLE_SIZE / 2,
    width: HANDLE_SIZE,
    height: HANDLE_SIZE,
  },
  {
    type: 'source',
    position: 'bottom' as NodeHandle['position'],
    x: (NODE_WIDTH - HANDLE_SIZE) / 2,
    y: NODE_HEIGHT - HANDLE_SIZE / 2,
    width: HANDLE_SIZE,
    height: HANDLE_SIZE,
  },
];

export function itemNodeData(
  item: Item,
  playRoot: string,
  playStart: string,
  selectedId: string | null,
  mediaUrl: (playRoot: string, relativePath: string) => string,
  nodeId: string = item.id,
  playingId: string | null = null,
): ItemNodeData {
  return {
    label: item.id,
    itemType: item.type,
    mediaSrc: mediaUrl(playRoot, item.file),
    // Exact text only: a play_start naming the file's base name starts the layout there, but
    // marks no node.
    isPlayStart: item.id === playStart,
    isReversePaired: !!item.reversed_file,
    isSelected: nodeId === selectedId,
    isPlaying: nodeId === playingId,
  };
}

export function sameNodeData(a: ItemNodeData, b: ItemNodeData): boolean {
  return (
    a.label === b.label &&
    a.itemType === b.itemType &&
    a.mediaSrc === b.mediaSrc &&
    a.isPlayStart === b.isPlayStart &&
    a.isReversePaired === b.isReversePaired &&
    a.isSelected === b.isSelected &&
    a.isPlaying === b.isPlaying
  );
}

interface CachedData {
  playRoot: string;
  isPlayStart: boolean;
  isSelected: boolean;
  isPlaying: boolean;
  data: ItemNodeData;
}

/**
 * Builds the node list from the inputs, starting from the canvas's current copy (which holds
 * the measured sizes and any drag in progress). Each item's data is made again only when the
 * item, the play-root or its start or selected flag changed. A large show is rebuilt after every
 * edit, so nothing here is rebuilt per item unless it changed: data is cached by item object
 * (the document replaces the items it changes) and the current node of an item is looked for at
 * the same place in the list first.
 */
export function createNodeBuilder(
  mediaUrl: (playRoot: string, relativePath: string) => string,
  factsOf: FactsOf = createListFacts(),
) {
  const dataCache = new WeakMap<Item, CachedData>();
  let layoutFor: { items: readonly Item[]; playStart: string } | null = null;
  let layout: Point[] = [];
  // The last call's inputs and answer: where nothing but some items changed, every other item's
  // node is the one handed out then, found without a lookup.
  let lastInputs: NodeInputs | null = null;
  let lastNodes: readonly ItemNode[] = [];
  let lastNodeIds: readonly string[] = [];

  const fallbackPosition = (inputs: NodeInputs, index: number): Point => {
    if (!layoutFor || layoutFor.items !== inputs.items || layoutFor.playStart !== inputs.playStart) {
      layout = itemLayout(inputs.items, inputs.playStart);
      layoutFor = { items: inputs.items, playStart: inputs.playStart };
    }
    return layout[index] ?? { x: 0, y: 0 };
  };

  /** `previous`: the data the item's node shows now, kept when the new data equals it. */
  const dataFor = (
    item: Item,
    nodeId: string,
    inputs: NodeInputs,
    previous: ItemNodeData | undefined,
  ): ItemNodeData => {
    const { playRoot, playStart, selectedId } = inputs;
    const isPlayStart = item.id === playStart;
    const isSelected = nodeId === selectedId;
    const playingId = inputs.playingId ?? null;
    const isPlaying = nodeId === playingId;
    const cached = dataCache.get(item);
    if (
      cached &&
      cached.playRoot === playRoot &&
      cached.isPlayStart === isPlayStart &&
      cached.isSelected === isSelected &&
      cached.isPlaying === isPlaying
    ) {
      return cached.data;
    }
    let data = itemNodeData(item, playRoot, playStart, selectedId, mediaUrl, nodeId, playingId);
    if (previous && sameNodeData(previous, data)) data = previous;
    dataCache.set(item, { playRoot, isPlayStart, isSelected, isPlaying, data });
    return data;
  };

  return (current: readonly ItemNode[], inputs: NodeInputs): ItemNode[] => {
    const { items, positions } = inputs;
    const nodeIds = factsOf(items).nodeIds;
    const before = lastInputs;
    // Nothing changed but some items, the selection and the item played: a node whose item is the
    // same and that is neither selected nor unselected, started nor stopped playing now is the one
    // handed out last time.
    const sameShow =
      before !== null &&
      before.items.length === items.length &&
      current.length === items.length &&
      before.playRoot === inputs.playRoot &&
      before.playStart === inputs.playStart &&
      before.positions === positions &&
      lastNodeIds === nodeIds;
    // Items added at the end (a drop), their nodes' positions grown onto the last ones: the nodes
    // of the items before them are as in the case above.
    const grown =
      before !== null &&
      items.length > before.items.length &&
      current.length === before.items.length &&
      before.playRoot === inputs.playRoot &&
      before.playStart === inputs.playStart &&
      positions instanceof GrowingMap &&
      positions.grewFrom(before.positions) &&
      positions.ownSize <= items.length - before.items.length &&
      extendsList(lastNodeIds, nodeIds);
    const kept = sameShow ? items.length : grown ? before.items.length : 0;
    const wasSelected = before?.selectedId ?? null;
    const isSelected = inputs.selectedId;
    const wasPlaying = before?.playingId ?? null;
    const isPlaying = inputs.playingId ?? null;
    const earlierItems = before?.items;
    // Only when an item is not at its old place (one was removed, or ids were shared).
    let currentById: Map<string, ItemNode> | null = null;
    const currentNode = (id: string, index: number): ItemNode | undefined => {
      const same = current[index];
      if (same !== undefined && same.id === id) return same;
      if (!currentById) {
        currentById = new Map();
        for (const node of current) currentById.set(node.id, node);
      }
      return currentById.get(id);
    };

    const nodes = items.map((item, index): ItemNode => {
      const id = nodeIds[index];
      if (
        index < kept &&
        item === earlierItems![index] &&
        current[index] === lastNodes[index] &&
        ((id !== wasSelected && id !== isSelected) || wasSelected === isSelected) &&
        ((id !== wasPlaying && id !== isPlaying) || wasPlaying === isPlaying)
      )
        return current[index];
      // An added item's node id is new: no node of the canvas's copy bears it.
      const existing = grown && index >= kept ? undefined : currentNode(id, index);
      const data = dataFor(item, id, inputs, existing?.data);
      const position = positions.get(id) ?? fallbackPosition(inputs, index);
      if (existing) {
        const samePlace = existing.position.x === position.x && existing.position.y === position.y;
        if (samePlace && existing.data === data && !existing.dragging) return existing;
        return { ...existing, position: { x: position.x, y: position.y }, data, dragging: false };
      }
      return {
        id,
        type: 'playlistItem',
        position: { x: position.x, y: position.y },
        data,
        // Declared as measured, so nodes out of view count for fitting and anchor their edges
        // without being drawn; drawing a node measures it for real.
        measured: { width: NODE_WIDTH, height: NODE_HEIGHT },
        handles: declaredHandles,
      };
    });
    lastInputs = inputs;
    lastNodes = nodes;
    lastNodeIds = nodeIds;
    return nodes;
  };
}
