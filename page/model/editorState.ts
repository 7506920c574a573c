// What the editor changes while the user works, and each of the user's actions as a pure step
// from one state to the next. The canvas names nodes, the inspector acts on the selected item.

import type { KeyLookup } from './growingMap';
import {
  addItemFromDrop,
  deleteItem,
  editItem,
  initialPositions,
  setPlayStart,
  withPosition,
  withoutPosition,
} from './document';
import { listFacts } from './listFacts';
import type { Point, Item, ItemPatch, LibraryDragPayload, PlaylistFile } from './types';

/**
 * An item's identity in the editor. Ids are the user's texts and may be shared by several items
 * (or change), so the selection and the positions follow a key of their own, one per item.
 */
export type ItemKey = number;

export interface EditorState {
  document: PlaylistFile;
  /** One key per item of the document, in the same order. */
  keys: readonly ItemKey[];
  nextKey: ItemKey;
  /** A `Map`, or a `GrowingMap` grown from an earlier state's by the keys placed since. */
  positions: KeyLookup<ItemKey, Point>;
  selected: ItemKey | null;
  unsaved: boolean;
}

export function initialEditorState(playlist: PlaylistFile): EditorState {
  const keys = playlist.playlist.map((_item, index) => index);
  const layout = initialPositions(playlist);
  return {
    document: playlist,
    keys,
    nextKey: keys.length,
    positions: new Map(keys.map((key, index) => [key, layout[index]])),
    selected: null,
    unsaved: false,
  };
}

// --- Keys, ids and node ids ----------------------------------------------------------------------
// The editor names an item by its key, the document by its id (which items may share) and the
// canvas by its node id (the id unless shared, `nodeIdsOf`). Each way between them is here.

/** The node id of each item, in document order. */
export function nodeIdsFor(items: readonly Item[]): readonly string[] {
  return listFacts(items).nodeIds;
}

/** The key of the item whose node is `nodeId`, or null. */
export function keyOfNode(state: EditorState, nodeId: string): ItemKey | null {
  // One look along the list costs less than making an index for it after every drop.
  const index = nodeIdsFor(state.document.playlist).indexOf(nodeId);
  return index < 0 ? null : state.keys[index];
}

/** The key of the item that references naming `id` reach (the first that bears it), or null. */
export function keyOfId(state: EditorState, id: string): ItemKey | null {
  const index = listFacts(state.document.playlist).refs.byId.get(id);
  return index === undefined ? null : state.keys[index];
}

/** The editor's positions by node id, as the canvas takes them; `nodeIds` are the items' (`nodeIdsFor`). */
export function positionsByNode(state: Pick<EditorState, 'keys' | 'positions'>, nodeIds: readonly string[]) {
  const byNode = new Map<string, Point>();
  state.keys.forEach((key, index) => {
    const position = state.positions.get(key);
    if (position) byNode.set(nodeIds[index], position);
  });
  return byNode;
}

/** The selected item's node id, or null. */
export function selectedNode(state: Pick<EditorState, 'keys' | 'selected'>, nodeIds: readonly string[]) {
  const index = state.selected === null ? -1 : state.keys.indexOf(state.selected);
  return index < 0 ? null : nodeIds[index];
}

/** The index of the selected item in the document, or −1. */
export function selectedIndex(state: EditorState): number {
  return state.selected === null ? -1 : state.keys.indexOf(state.selected);
}

export function dropItem(state: EditorState, payload: LibraryDragPayload, point: Point): EditorState {
  const { document } = addItemFromDrop(state.document, payload);
  const key = state.nextKey;
  return {
    ...state,
    document,
    keys: [...state.keys, key],
    nextKey: key + 1,
    positions: withPosition(state.positions, key, point),
    unsaved: true,
  };
}

export function moveNode(state: EditorState, nodeId: string, point: Point): EditorState {
  const key = keyOfNode(state, nodeId);
  return key === null ? state : { ...state, positions: withPosition(state.positions, key, point) };
}

export function selectNode(state: EditorState, nodeId: string | null): EditorState {
  return { ...state, selected: nodeId === null ? null : keyOfNode(state, nodeId) };
}

/**
 * Selects the item an issue names by id; where several items bear it, the first, which is the
 * one references reach. Answers the node to bring into view (the id itself when none bears it).
 */
export function focusItem(state: EditorState, id: string): { state: EditorState; nodeId: string } {
  const key = keyOfId(state, id);
  if (key === null) return { state: { ...state, selected: null }, nodeId: id };
  const selected = { ...state, selected: key };
  return { state: selected, nodeId: selectedNode(selected, nodeIdsFor(state.document.playlist))! };
}

/**
 * Lays the patch over the selected item (`editItem`). An edit that would move a reference it does
 * not touch is refused: the state stays as it was, and `refused` says why.
 */
export function editSelected(state: EditorState, patch: ItemPatch): { state: EditorState; refused: string | null } {
  const index = selectedIndex(state);
  if (index < 0) return { state, refused: null };
  const edit = editItem(state.document, index, patch);
  if (edit.document === null) return { state, refused: edit.refused };
  return { state: { ...state, document: edit.document, unsaved: true }, refused: null };
}

export function startAtSelected(state: EditorState): EditorState {
  const index = selectedIndex(state);
  if (index < 0) return state;
  return { ...state, document: setPlayStart(state.document, state.document.playlist[index].id), unsaved: true };
}

export function deleteSelected(state: EditorState): EditorState {
  const index = selectedIndex(state);
  if (index < 0) return state;
  const key = state.keys[index];
  return {
    ...state,
    document: deleteItem(state.document, index),
    keys: state.keys.filter((_key, i) => i !== index),
    positions: withoutPosition(state.positions, key),
    selected: null,
    unsaved: true,
  };
}
