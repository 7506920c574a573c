// The changes a user makes to the playlist document, as pure functions: each takes the current
// value and returns a new one, leaving its arguments untouched. Integer fields are carried over
// as they are, so values beyond 2^53 (held as BigInt) reach the saved file digit for digit.

import { circleLayout, fileBaseName, orderItems, uniqueId, type Position, type PositionsMap } from './graph';
import type { Item, ItemPatch, LibraryDragPayload, PlaylistFile } from '../shell/types';

/** How long a dropped image is shown before the player moves on, in seconds. */
export const NEW_IMAGE_TIMEOUT = 5;

/** The item a library drop makes: named after its file, unique among `items`, linked to nothing. */
export function newItemFromDrop(items: readonly Pick<Item, 'id'>[], payload: LibraryDragPayload): Item {
  const id = uniqueId(new Set(items.map((item) => item.id)), fileBaseName(payload.relativePath));
  const item: Item = { type: payload.kind, id, file: payload.relativePath, serial_triggers: [], time_triggers: [] };
  if (payload.kind === 'image') item.timeout = NEW_IMAGE_TIMEOUT;
  return item;
}

/** Appends the item made from a drop; it is neither selected nor made the start item. */
export function addItemFromDrop(document: PlaylistFile, payload: LibraryDragPayload): { document: PlaylistFile; item: Item } {
  const item = newItemFromDrop(document.playlist, payload);
  return { document: { ...document, playlist: [...document.playlist, item] }, item };
}

/** The item with the patch laid over it; a key present with the value undefined is removed. */
export function applyPatch(item: Item, patch: ItemPatch): Item {
  const result: Record<string, unknown> = { ...item };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete result[key];
    else result[key] = value;
  }
  return result as unknown as Item;
}

/** Lays the patch over every item bearing `id` (ids may be shared; all bearers change alike). */
export function updateItem(document: PlaylistFile, id: string, patch: ItemPatch): PlaylistFile {
  return { ...document, playlist: document.playlist.map((item) => (item.id === id ? applyPatch(item, patch) : item)) };
}

export function setPlayStart(document: PlaylistFile, id: string): PlaylistFile {
  return { ...document, play_start: id };
}

/**
 * Removes every item bearing `id`, the `next` links and the play_start that name it by id. A
 * reference by file name, and serial triggers jumping to it, are left as they are: they then
 * resolve to nothing, which the validation and the canvas show.
 */
export function deleteItem(document: PlaylistFile, id: string): PlaylistFile {
  const playlist = document.playlist
    .filter((item) => item.id !== id)
    .map((item) => (item.next === id ? applyPatch(item, { next: undefined }) : item));
  return { ...document, play_start: document.play_start === id ? '' : document.play_start, playlist };
}

/** The file of every item: what the library marks as placed. */
export function placedFiles(items: readonly Pick<Item, 'file'>[], previous?: ReadonlySet<string>): ReadonlySet<string> {
  const files = new Set(items.map((item) => item.file));
  // Most edits place no new file: the library then keeps the set it has and draws nothing again.
  if (previous && previous.size === files.size && [...files].every((file) => previous.has(file))) return previous;
  return files;
}

/** The item that the selection names: the first bearer of the id. */
export function findItem(items: readonly Item[], id: string | null): Item | null {
  if (id === null) return null;
  return items.find((item) => item.id === id) ?? null;
}

/** Node positions when a playlist is opened. */
export function initialPositions(document: PlaylistFile): PositionsMap {
  return circleLayout(document.playlist, document.play_start);
}

export function withPosition(positions: ReadonlyMap<string, Position>, id: string, point: Position): PositionsMap {
  const next = new Map(positions);
  next.set(id, { x: point.x, y: point.y });
  return next;
}

export function withoutPosition(positions: ReadonlyMap<string, Position>, id: string): PositionsMap {
  const next = new Map(positions);
  next.delete(id);
  return next;
}

/**
 * The document as it is written: items along the play chain, then the rest in document order.
 * An id borne by several items stands for the last of them, so such a copy repeats that item
 * (and the backend refuses it for its duplicate id).
 */
export function savedCopy(document: PlaylistFile): PlaylistFile {
  const lastBearer = new Map<string, Item>();
  for (const item of document.playlist) lastBearer.set(item.id, item);
  const playlist = orderItems(document.playlist, document.play_start).map((id) => lastBearer.get(id)!);
  return { ...document, playlist };
}
