// The changes a user makes to the playlist document, as pure functions: each takes the current
// value and returns a new one, leaving its arguments untouched. Integer fields are carried over
// as they are, so values beyond 2^53 (held as BigInt) reach the saved file digit for digit.

import { fileBaseName, itemLayout, orderItemIndices, uniqueId } from './graph';
import { listFacts } from './listFacts';
import {
  DEFAULT_IMAGE_TIMEOUT,
  type Item,
  type ItemPatch,
  type LibraryDragPayload,
  type PlaylistFile,
  type Point,
} from './types';

/**
 * The item a library drop makes: named after its file, unique among the ids and among the texts
 * that references name files by (so no existing reference moves to it), linked to nothing.
 */
export function newItemFromDrop(
  document: Pick<PlaylistFile, 'play_start' | 'playlist'>,
  payload: LibraryDragPayload,
): Item {
  const items = document.playlist;
  const { byId, byBaseName } = listFacts(items).refs;
  // A text that no id answers but a file's base name does is taken if some reference names it:
  // looked for only then, as it seldom is.
  const referenced = (text: string) =>
    document.play_start === text ||
    items.some((item) => item.next === text || item.serial_triggers.some((trigger) => trigger.jump_to === text));
  const id = uniqueId(
    { has: (text) => byId.has(text) || (byBaseName.has(text) && referenced(text)) },
    fileBaseName(payload.relativePath),
  );
  const item: Item = { type: payload.kind, id, file: payload.relativePath, serial_triggers: [], time_triggers: [] };
  if (payload.kind === 'image') item.timeout = DEFAULT_IMAGE_TIMEOUT;
  return item;
}

/** Appends the item made from a drop; it is neither selected nor made the start item. */
export function addItemFromDrop(
  document: PlaylistFile,
  payload: LibraryDragPayload,
): { document: PlaylistFile; item: Item } {
  const item = newItemFromDrop(document, payload);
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

/** Lays the patch over the item at `index` alone, whatever other item shares its id. */
export function updateItem(document: PlaylistFile, index: number, patch: ItemPatch): PlaylistFile {
  if (index < 0 || index >= document.playlist.length) return document;
  const playlist = [...document.playlist];
  playlist[index] = applyPatch(playlist[index], patch);
  return { ...document, playlist };
}

export function setPlayStart(document: PlaylistFile, id: string): PlaylistFile {
  return { ...document, play_start: id };
}

/**
 * Removes the item at `index`. When no other item bears its id, the `next` links and the
 * play_start that name that id are removed too; while another item still bears it they stay, and
 * from then on name that item, which keeps the play chain whole when one of two copies goes. A
 * reference by file name, and serial triggers jumping to it, are left as they are: they then
 * resolve to nothing (or to another item of that file), which the validation and the canvas show.
 */
export function deleteItem(document: PlaylistFile, index: number): PlaylistFile {
  const removed = document.playlist[index];
  if (removed === undefined) return document;
  const kept = document.playlist.filter((_item, i) => i !== index);
  const id = removed.id;
  if (kept.some((item) => item.id === id)) return { ...document, playlist: kept };
  const playlist = kept.map((item) => (item.next === id ? applyPatch(item, { next: undefined }) : item));
  return { ...document, play_start: document.play_start === id ? '' : document.play_start, playlist };
}

/** The file of every item: what the library marks as placed. */
export function placedFiles(items: readonly Item[], previous?: ReadonlySet<string>): ReadonlySet<string> {
  // Shared with the lists before it while no id or file changes.
  const files = listFacts(items).files;
  if (files === previous) return previous;
  // Most edits place no new file: the library then keeps the set it has and draws nothing again.
  if (previous && previous.size === files.size && [...files].every((file) => previous.has(file))) return previous;
  return files;
}

/** Node positions when a playlist is opened, one per item (by index). */
export function initialPositions(document: PlaylistFile): Point[] {
  return itemLayout(document.playlist, document.play_start);
}

export function withPosition<K>(positions: ReadonlyMap<K, Point>, key: K, point: Point): Map<K, Point> {
  const next = new Map(positions);
  next.set(key, { x: point.x, y: point.y });
  return next;
}

export function withoutPosition<K>(positions: ReadonlyMap<K, Point>, key: K): Map<K, Point> {
  const next = new Map(positions);
  next.delete(key);
  return next;
}

/**
 * The document as it is written: every item exactly once, the play chain's places first (each
 * taken by the item the chain visits), then the rest in document order. Items sharing an id are
 * all written, so the backend sees the duplicate and refuses the copy instead of losing one.
 */
export function savedCopy(document: PlaylistFile): PlaylistFile {
  const playlist = orderItemIndices(document.playlist, document.play_start).map((index) => document.playlist[index]);
  return { ...document, playlist };
}
