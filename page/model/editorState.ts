// What the editor changes while the user works, and each of the user's actions as a pure step
// from one state to the next. The canvas names nodes, the inspector acts on the selected item.

import {
  addItemFromDrop,
  deleteItem,
  initialPositions,
  setPlayStart,
  updateItem,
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
  positions: ReadonlyMap<ItemKey, Point>;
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

/** `nodeIdsOf` the list, shared with the lists before it while no id or file changes. */
export function nodeIdsFor(items: readonly Item[]): readonly string[] {
  return listFacts(items).nodeIds;
}

function keyOfNode(state: EditorState, nodeId: string): ItemKey | null {
  const index = nodeIdsFor(state.document.playlist).indexOf(nodeId);
  return index < 0 ? null : state.keys[index];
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
  const index = state.document.playlist.findIndex((item) => item.id === id);
  if (index < 0) return { state: { ...state, selected: null }, nodeId: id };
  return { state: { ...state, selected: state.keys[index] }, nodeId: nodeIdsFor(state.document.playlist)[index] };
}

export function patchSelected(state: EditorState, patch: ItemPatch): EditorState {
  const index = selectedIndex(state);
  if (index < 0) return state;
  return { ...state, document: updateItem(state.document, index, patch), unsaved: true };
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
