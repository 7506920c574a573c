// The copy of unsaved changes that the backend keeps in the user's state folder: written within
// about a second of the last change while the document is unsaved, removed when it is saved or
// its changes are thrown away, and offered back when its play-root is opened again.

import { useEffect, useRef, useState } from 'react';
import {
  discardUnsavedCopy,
  keepUnsavedCopy,
  loadPlaylistWithDigest,
  readUnsavedCopy,
  showMessage,
} from '../bridge/client';
import { nextTask, stringifyExact } from '../bridge/exactJson';
import type { Item, PlaylistFile } from '../model/types';

/** How long after the last change the copy is written, in milliseconds. */
export const KEEP_DELAY_MS = 1000;
/** However the changes go on, the copy is written at most this long after the first unkept one. */
export const KEEP_LATEST_MS = 2000;

export const RESTORE_TITLE = 'Restore unsaved changes?';
export const UNREADABLE_COPY_TITLE = 'Unsaved changes could not be read';

const pad = (value: number) => String(value).padStart(2, '0');

/** The moment a copy was kept, in local time: "on 2024-05-01 at 14:03:12". */
export function keptAt(time: number): string {
  const at = new Date(time);
  const day = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  return `on ${day} at ${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
}

export function restoreQuestion(time: number, changedOnDisk: boolean): string {
  return [
    `Changes to this play-root that were not saved were kept ${keptAt(time)}.`,
    ...(changedOnDisk ? ['playlist.nvl has been changed on disk since the editing began.'] : []),
    'Restore them, or discard them and open playlist.nvl as it is on disk?',
  ].join('\n\n');
}

// Each item's text, by the item itself: an edit replaces only the items it changes, so writing
// the copy of a large show again after one edit writes one item afresh and joins the rest.
const itemTexts = new WeakMap<Item, string>();

function itemText(item: Item): string {
  let text = itemTexts.get(item);
  if (text === undefined) {
    text = stringifyExact(item);
    itemTexts.set(item, text);
  }
  return text;
}

/** Exactly `stringifyExact(document)`, written item by item from what earlier copies wrote. */
export function documentText(document: PlaylistFile): string {
  const members: string[] = [];
  for (const [key, value] of Object.entries(document)) {
    if (value === undefined) continue;
    const written =
      key === 'playlist' && Array.isArray(value) ? `[${value.map(itemText).join(',')}]` : stringifyExact(value);
    members.push(`${JSON.stringify(key)}:${written}`);
  }
  return `{${members.join(',')}}`;
}

/**
 * `documentText`, with the items not yet written before written in slices of about `sliceMs`
 * between which the page goes on drawing: the first copy of a large show writes every item.
 */
export async function documentTextInSlices(document: PlaylistFile, sliceMs = 8): Promise<string> {
  let end = performance.now() + sliceMs;
  for (const [index, entry] of document.playlist.entries()) {
    if (itemTexts.has(entry)) continue;
    itemText(entry);
    if (index % 64 === 63 && performance.now() >= end) {
      await nextTask();
      end = performance.now() + sliceMs;
    }
  }
  return documentText(document);
}

/** What the editor opens with. */
export interface EditorDocument {
  playlist: PlaylistFile;
  /** The digest of playlist.nvl that a save expects to find (null: no file). */
  diskDigest: string | null;
  /** The document is a kept copy of unsaved changes: the editor opens it marked unsaved. */
  restored: boolean;
}

/**
 * The document to open a play-root with: its kept copy of unsaved changes when there is one and
 * the user restores it, else playlist.nvl as it is on disk. A copy that cannot be read is told
 * about (the backend has moved it aside) and the file opens. Rejects when the file cannot be
 * loaded.
 */
export async function openForEditing(playRoot: string): Promise<EditorDocument> {
  let copy = null;
  try {
    copy = await readUnsavedCopy(playRoot);
  } catch (error) {
    await showMessage(String(error instanceof Error ? error.message : error), {
      title: UNREADABLE_COPY_TITLE,
      kind: 'error',
    }).catch(() => {});
  }
  if (copy) {
    // Closing the question keeps the work: only a pressed "Discard" throws it away.
    const answer = await showMessage(restoreQuestion(copy.time, copy.changedOnDisk), {
      title: RESTORE_TITLE,
      kind: 'warning',
      buttons: { yes: 'Discard', cancel: 'Restore', default: 'cancel' },
    });
    if (answer !== 'Discard') return { playlist: copy.document, diskDigest: copy.digest, restored: true };
    // A copy that cannot be removed is offered again next time; the file opens all the same.
    await discardUnsavedCopy(playRoot).catch(() => {});
  }
  const loaded = await loadPlaylistWithDigest(playRoot);
  return { playlist: loaded.playlist, diskDigest: loaded.digest, restored: false };
}

export interface CopyKeeper {
  /** The document has unsaved changes: its copy is written within about a second. */
  changed(document: PlaylistFile): void;
  /** Removes the copy, after any write already on its way; nothing is kept until the next change. */
  discard(): Promise<void>;
  /** For good: a write that has not started is dropped and later changes are ignored. */
  stop(): void;
}

export interface KeeperOptions {
  write: (document: PlaylistFile) => Promise<unknown>;
  remove: () => Promise<unknown>;
  delayMs?: number;
  latestMs?: number;
}

/**
 * Writes and removals go out one at a time, in order, so a late write never brings back a copy
 * that was removed after it was asked for. Writes coalesce: the one that runs takes the latest
 * document. A failure is let go: the next change tries again.
 */
export function createCopyKeeper({
  write,
  remove,
  delayMs = KEEP_DELAY_MS,
  latestMs = KEEP_LATEST_MS,
}: KeeperOptions): CopyKeeper {
  let pending: PlaylistFile | null = null;
  let firstPendingAt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let queued = false;
  let stopped = false;
  let chain: Promise<void> = Promise.resolve();
  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    timer = null;
    if (queued) return;
    queued = true;
    chain = chain.then(async () => {
      queued = false;
      const document = pending;
      pending = null;
      if (document)
        await Promise.resolve(document)
          .then(write)
          .catch(() => {});
    });
  };
  return {
    changed(document) {
      if (stopped) return;
      const now = Date.now();
      if (pending === null) firstPendingAt = now;
      pending = document;
      clearTimer();
      timer = setTimeout(flush, Math.max(0, Math.min(delayMs, firstPendingAt + latestMs - now)));
    },
    discard() {
      clearTimer();
      pending = null;
      chain = chain.then(remove).then(
        () => {},
        () => {},
      );
      return chain;
    },
    stop() {
      stopped = true;
      clearTimer();
      pending = null;
    },
  };
}

/**
 * Keeps the copy of an editor's document while it has unsaved changes, for as long as the editor
 * is shown. `diskDigest` is read when each copy is written: the digest of playlist.nvl from which
 * the editing began.
 */
export function useUnsavedCopy(
  playRoot: string,
  document: PlaylistFile,
  unsaved: boolean,
  diskDigest: { readonly current: string | null },
): CopyKeeper {
  const current = useRef<CopyKeeper | null>(null);
  useEffect(() => {
    const keeper = createCopyKeeper({
      write: async (kept) => keepUnsavedCopy(playRoot, diskDigest.current, await documentTextInSlices(kept)),
      remove: () => discardUnsavedCopy(playRoot),
    });
    current.current = keeper;
    return () => {
      keeper.stop();
      if (current.current === keeper) current.current = null;
    };
  }, [playRoot, diskDigest]);
  // A restored document is its copy already; only a change makes a new one.
  const opened = useRef(document);
  useEffect(() => {
    if (unsaved && document !== opened.current) current.current?.changed(document);
  }, [document, unsaved]);
  const [keeper] = useState<CopyKeeper>(() => ({
    changed: (kept) => current.current?.changed(kept),
    discard: () => current.current?.discard() ?? Promise.resolve(),
    stop: () => current.current?.stop(),
  }));
  return keeper;
}
