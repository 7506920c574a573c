// The changes a user makes to the playlist document, as pure functions: each takes the current
// value and returns a new one, leaving its arguments untouched. Integer fields are carried over
// as they are, so values beyond 2^53 (held as BigInt) reach the saved file digit for digit.

import { entriesOf, GrowingMap, type KeyLookup } from './growingMap';
import { fileBaseName, isLink, itemLayout, lookupRef, refIndexOf, saveOrder, uniqueId, type RefIndex } from './graph';
import { listFacts } from './listFacts';
import {
  DEFAULT_IMAGE_TIMEOUT,
  type Item,
  type ItemPatch,
  type LibraryDragPayload,
  type PlaylistFile,
  type Point,
  type SerialTrigger,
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

/** Where a reference stands: play_start (`item` null), an item's `next` (`trigger` null) or a jump. */
interface RefSpot {
  item: number | null;
  trigger: number | null;
}

/** The reference as the user finds it: its field, its text and the item it belongs to. */
function describeRef(document: PlaylistFile, { item, trigger }: RefSpot, text: string): string {
  if (item === null) return `play_start "${text}"`;
  const owner = `item "${document.playlist[item].id}"`;
  if (trigger === null) return `next "${text}" of ${owner}`;
  return `jump_to "${text}" of serial trigger ${trigger + 1} of ${owner}`;
}

// Answered for a reference that is to go: a `next` is removed, play_start emptied. A jump is
// never taken away with its trigger, whose receive byte the user set: it is given another text.
const REMOVE = Symbol('remove');

/**
 * The document with some references changed. `change` is asked about every link (`isLink`) whose
 * text is one of `texts` and answers its new text, REMOVE, or undefined to leave it. Only the
 * items holding a changed reference are replaced.
 */
function rewriteRefs(
  document: PlaylistFile,
  texts: ReadonlySet<string>,
  change: (text: string, spot: RefSpot) => string | typeof REMOVE | undefined,
): PlaylistFile {
  let playStart = document.play_start;
  if (texts.has(playStart) && isLink(playStart, 'play_start')) {
    const changed = change(playStart, { item: null, trigger: null });
    if (changed !== undefined) playStart = changed === REMOVE ? '' : changed;
  }
  let playlist = document.playlist;
  document.playlist.forEach((item, index) => {
    const patch: ItemPatch = {};
    if (item.next && texts.has(item.next)) {
      const changed = change(item.next, { item: index, trigger: null });
      if (changed !== undefined) patch.next = changed === REMOVE ? undefined : changed;
    }
    // Each jump is asked about at its own place.
    let triggers: SerialTrigger[] | null = null;
    for (let t = 0; t < item.serial_triggers.length; t++) {
      const trigger = item.serial_triggers[t];
      if (!texts.has(trigger.jump_to)) continue;
      const changed = change(trigger.jump_to, { item: index, trigger: t });
      if (changed === undefined || changed === REMOVE) continue;
      triggers ??= [...item.serial_triggers];
      triggers[t] = { ...trigger, jump_to: changed };
    }
    if (triggers) patch.serial_triggers = triggers;
    if (Object.keys(patch).length === 0) return;
    if (playlist === document.playlist) playlist = [...playlist];
    playlist[index] = applyPatch(item, patch);
  });
  if (playStart === document.play_start && playlist === document.playlist) return document;
  return { ...document, play_start: playStart, playlist };
}

/** What an edit of an item made: the new document, or why the edit was not made. */
export type Edit = { document: PlaylistFile; refused: null } | { document: null; refused: string };

/**
 * Lays the patch over the item at `index` (`updateItem`). A new id or file can make a reference
 * that the edit leaves alone lead to another item: an id now borne, or no longer borne, by the
 * item the reference found first, or a file name answered first by another item. Each such
 * reference is rewritten to the id of the item it led to, which keeps it there; where that id
 * leads elsewhere (an earlier item bears it) or is empty, the edit is refused, naming the
 * reference. A reference that led nowhere may lead to the edited item, as it would to a dropped
 * one. The references the patch itself sets are the user's, and stay as given.
 */
export function editItem(document: PlaylistFile, index: number, patch: ItemPatch): Edit {
  const edited = updateItem(document, index, patch);
  if (edited === document) return { document, refused: null };
  const old = document.playlist[index];
  const now = edited.playlist[index];
  if (old.id === now.id && old.file === now.file) return { document: edited, refused: null };

  // Only a reference naming one of these can find another item now.
  const texts = new Set([old.id, now.id, fileBaseName(old.file), fileBaseName(now.file)]);
  const before = listFacts(document.playlist).refs;
  const after = refIndexOf(edited.playlist);
  const usersOwn = ({ item, trigger }: RefSpot) =>
    item === index && (trigger === null ? 'next' in patch : 'serial_triggers' in patch);
  let refused: string | null = null;
  const kept = rewriteRefs(edited, texts, (text, spot) => {
    if (refused !== null || usersOwn(spot)) return undefined;
    const target = lookupRef(before, text);
    if (target === null || lookupRef(after, text) === target) return undefined;
    const id = edited.playlist[target].id;
    // An empty `next` is none, an empty jump has no target chosen, a blank play_start is not set.
    const blank = spot.item === null ? id.trim() === '' : id === '';
    if (!blank && lookupRef(after, id) === target) return id;
    const why = blank ? `its id "${id}" can't name it` : `another item also has the id "${id}"`;
    const moved = `This change would make ${describeRef(edited, spot, text)} lead to another item`;
    refused = `${moved}, and it can't be kept on its item by id: ${why}.`;
    return undefined;
  });
  return refused === null ? { document: kept, refused: null } : { document: null, refused };
}

/**
 * Removes the item at `index`. Every reference that led to it then leads nowhere: the `next`
 * links and the play_start that name its id are removed (play_start emptied), as is any other
 * reference that would now find another item: an item sharing its id, or another item of its
 * file. Such a jump is cleared to no target, or, where even the empty target would lead to an
 * item, given a text that leads nowhere (the removed item's id where it can be), which the
 * inspector marks; its trigger stays. Any other reference to it is left as it is and names
 * nothing from then on, which the validation and the inspector show.
 */
export function deleteItem(document: PlaylistFile, index: number): PlaylistFile {
  const removed = document.playlist[index];
  if (removed === undefined) return document;
  const kept = { ...document, playlist: document.playlist.filter((_item, i) => i !== index) };
  const before = listFacts(document.playlist).refs;
  let after: RefIndex | null = null;
  const leadsTo = (text: string) => lookupRef((after ??= refIndexOf(kept.playlist)), text);
  const texts = new Set([removed.id, fileBaseName(removed.file)]);
  return rewriteRefs(kept, texts, (text, spot) => {
    if (lookupRef(before, text) !== index) return undefined;
    if (spot.item === null || spot.trigger === null)
      return text === removed.id || leadsTo(text) !== null ? REMOVE : undefined;
    if (leadsTo(text) === null) return undefined;
    // The empty target is "no target chosen", unless an item answers even that.
    if (leadsTo('') === null) return '';
    return uniqueId({ has: (candidate) => candidate === '' || leadsTo(candidate) !== null }, removed.id);
  });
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

/**
 * The positions with `key` placed at `point`. Grown from the map given rather than copied: a drop
 * or a drag's end on a large show places one node among thousands.
 */
export function withPosition<K>(positions: KeyLookup<K, Point>, key: K, point: Point): GrowingMap<K, Point> {
  return new GrowingMap(positions).set(key, { x: point.x, y: point.y });
}

export function withoutPosition<K>(positions: KeyLookup<K, Point>, key: K): Map<K, Point> {
  const next = entriesOf(positions);
  next.delete(key);
  return next;
}

/**
 * The document as it is written: every item exactly once, in `saveOrder` (the play chain's places
 * first, then the rest in document order, as far as that moves no reference). Items sharing an id
 * are all written, so the backend sees the duplicate and refuses the copy instead of losing one.
 */
export function savedCopy(document: PlaylistFile): PlaylistFile {
  const playlist = saveOrder(document.playlist, document.play_start).map((index) => document.playlist[index]);
  return { ...document, playlist };
}
