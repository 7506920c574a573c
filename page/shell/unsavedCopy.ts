// The copy of unsaved changes that the backend keeps in the user's state folder, one per window:
// written within about a second of the last change while the document is unsaved, removed by the
// save that writes its changes or when they are thrown away, and offered back when its play-root
// is opened again. While copies cannot be written the user is told why, and the writing is tried
// again every few seconds.

import { useEffect, useRef, useState } from 'react';
import {
  discardUnsavedCopy,
  keepUnsavedCopy,
  loadPlaylistWithDigest,
  readUnsavedCopy,
  showMessage,
  type UnsavedCopy,
} from '../bridge/client';
import { nextTask, stringifyExact } from '../bridge/exactJson';
import type { Item, PlaylistFile } from '../model/types';

/** How long after the last change the copy is written, in milliseconds. */
export const KEEP_DELAY_MS = 1000;
/** However the changes go on, the copy is written at most this long after the first unkept one. */
export const KEEP_LATEST_MS = 2000;
/** How long after a failed write the copy is tried again while the show stays unsaved. */
export const KEEP_RETRY_MS = 10_000;

/**
 * The largest message the bridge takes; the backend refuses a longer one before reading it. A
 * copy that would not fit is not sent.
 */
export const BRIDGE_MESSAGE_BOUND = 64 * 1024 * 1024;
export const TOO_LARGE_REASON = 'the show is too large for a copy (its copy would pass 64 MB)';
/** The backend's own refusal of a message past the bound. */
const BRIDGE_TOO_LARGE = 'bridge message too large';

export const RESTORE_TITLE = 'Restore unsaved changes?';
export const UNREADABLE_COPY_TITLE = 'Unsaved changes could not be read';
export const COPY_NOT_REMOVED_TITLE = 'Unsaved changes not removed';

/** The summary strip's words while changes are not being kept. */
export function unkeptText(reason: string): string {
  return `Unsaved changes are not being kept: ${reason}`;
}

/** Why a copy kept before a save stays although the save wrote its changes. */
export function copyNotRemovedAfterSaveText(reason: string): string {
  return [
    `The copy of the changes kept before this save could not be removed: ${reason}`,
    'The changes are saved; the next opening of this play-root may offer that copy all the same.',
  ].join('\n\n');
}

/** Why a copy of changes the user threw away stays. */
export function copyNotRemovedAfterDiscardText(reason: string): string {
  return [
    `The copy of the discarded changes could not be removed: ${reason}`,
    'The next opening of this play-root may offer them again.',
  ].join('\n\n');
}

export function errorText(error: unknown): string {
  if (Array.isArray(error)) return error.map(String).join('\n');
  if (error instanceof Error) return error.message;
  return String(error);
}

const pad = (value: number) => String(value).padStart(2, '0');

/** The moment a copy was kept, in local time: "on 2024-05-01 at 14:03:12". */
export function keptAt(time: number): string {
  const at = new Date(time);
  const day = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  return `on ${day} at ${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
}

/** What the restore question needs to know of a copy. */
export type CopyFacts = Pick<UnsavedCopy, 'time' | 'changedOnDisk' | 'fileRemoved' | 'otherFolder'>;

export function restoreQuestion({ time, changedOnDisk, fileRemoved, otherFolder }: CopyFacts): string {
  const onDisk = fileRemoved
    ? 'playlist.nvl has been removed since the editing began.'
    : changedOnDisk
      ? 'playlist.nvl has been changed on disk since the editing began.'
      : null;
  return [
    `Changes to this play-root that were not saved were kept ${keptAt(time)}.`,
    ...(otherFolder
      ? [
          'They were made in another folder that was at this path then (another drive mounted here, ' +
            'for example), not in the folder that is here now.',
        ]
      : []),
    ...(onDisk ? [onDisk] : []),
    fileRemoved
      ? 'Restore them, or discard them and open the play-root without a playlist?'
      : 'Restore them, or discard them and open playlist.nvl as it is on disk?',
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

/**
 * Whether `text` written as a JSON string in UTF-8, as the bridge's message holds it, takes more
 * than `bound` bytes. Counted only as far as needed (no character takes more than six bytes), in
 * slices of `unitsPerSlice` between which the page goes on drawing: a copy near the bound is tens
 * of millions of characters.
 */
export async function passesAsJsonString(text: string, bound: number, unitsPerSlice = 1 << 20): Promise<boolean> {
  if (text.length * 6 + 2 <= bound) return false;
  let bytes = 2;
  for (let i = 0; i < text.length && bytes <= bound; i++) {
    if (i % unitsPerSlice === unitsPerSlice - 1) await nextTask();
    const unit = text.charCodeAt(i);
    if (unit === 0x22 || unit === 0x5c) bytes += 2;
    else if (unit < 0x20) bytes += SHORT_ESCAPES.has(unit) ? 2 : 6;
    else if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit < 0xd800 || unit >= 0xe000) bytes += 3;
    else if (unit < 0xdc00 && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i++;
    } else bytes += 6; // a lone surrogate, written as its escape
  }
  return bytes > bound;
}

// \b \t \n \f \r
const SHORT_ESCAPES = new Set([0x08, 0x09, 0x0a, 0x0c, 0x0d]);

const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit < 0xe000;

/** A copy that could not be written, and why; `retry`: whether trying again the same may help. */
export class KeepFailure extends Error {
  constructor(
    message: string,
    readonly retry: boolean,
  ) {
    super(message);
  }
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
 * loaded; a copy the user chose to discard then stays, and is offered again next time.
 */
export async function openForEditing(playRoot: string): Promise<EditorDocument> {
  let copy = null;
  try {
    copy = await readUnsavedCopy(playRoot);
  } catch (error) {
    await showMessage(errorText(error), { title: UNREADABLE_COPY_TITLE, kind: 'error' }).catch(() => {});
  }
  if (copy) {
    // Closing the question keeps the work: only a pressed "Discard" throws it away.
    const answer = await showMessage(restoreQuestion(copy), {
      title: RESTORE_TITLE,
      kind: 'warning',
      buttons: { yes: 'Discard', cancel: 'Restore', default: 'cancel' },
    });
    if (answer !== 'Discard') return { playlist: copy.document, diskDigest: copy.digest, restored: true };
  }
  // The copy goes only once the file it gives way to has loaded: a file that cannot be read
  // would otherwise leave the user with neither.
  const loaded = await loadPlaylistWithDigest(playRoot);
  if (copy) {
    try {
      await discardUnsavedCopy(playRoot);
    } catch (error) {
      await showMessage(copyNotRemovedAfterDiscardText(errorText(error)), {
        title: COPY_NOT_REMOVED_TITLE,
        kind: 'warning',
      }).catch(() => {});
    }
  }
  return { playlist: loaded.playlist, diskDigest: loaded.digest, restored: false };
}

export interface CopyKeeper {
  /** The document has unsaved changes: its copy is written within about a second. */
  changed(document: PlaylistFile): void;
  /**
   * Removes the copy, after any write already on its way; nothing is kept until the next change.
   * Resolves with why the copy could not be removed, or null.
   */
  discard(): Promise<string | null>;
  /**
   * For a save that removes the copy itself: resolves once no write is on its way, and from then
   * on lets none start until the function it resolves with is called (by every holder).
   */
  hold(): Promise<() => void>;
  /** A save removed the copy with the changes it holds: what waits to be written is dropped. */
  saved(): void;
  /** For good: a write that has not started is dropped and later changes are ignored. */
  stop(): void;
}

export interface KeeperOptions {
  /** Rejects with why the copy could not be written (a `KeepFailure` says whether to retry). */
  write: (document: PlaylistFile) => Promise<unknown>;
  remove: () => Promise<unknown>;
  /** Told why changes are not being kept, and null once a copy lands or nothing is left to keep. */
  onUnkept?: (reason: string | null) => void;
  delayMs?: number;
  latestMs?: number;
  retryMs?: number;
}

/**
 * Writes and removals go out one at a time, in order, so a late write never brings back a copy
 * that was removed after it was asked for. Writes coalesce: the one that runs takes the latest
 * document. A failed write is tried again after `retryMs` while no newer change comes, and on
 * every change; a failed removal is left to the next change's write, which replaces the copy.
 */
export function createCopyKeeper({
  write,
  remove,
  onUnkept = () => {},
  delayMs = KEEP_DELAY_MS,
  latestMs = KEEP_LATEST_MS,
  retryMs = KEEP_RETRY_MS,
}: KeeperOptions): CopyKeeper {
  let pending: PlaylistFile | null = null;
  let firstPendingAt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  // Bumped by every change, save and removal: a failure is retried only while none came since.
  let generation = 0;
  // Bumped by every save and removal: a write's outcome is told only while there is still
  // something to keep.
  let era = 0;
  let reason: string | null = null;
  let queued = false;
  let stopped = false;
  let chain: Promise<void> = Promise.resolve();
  let gate: { before: Promise<void>; open: () => void; holders: number } | null = null;

  const tell = (now: string | null) => {
    if (stopped || now === reason) return;
    reason = now;
    onUnkept(now);
  };
  const clearTimers = () => {
    if (timer !== null) clearTimeout(timer);
    if (retry !== null) clearTimeout(retry);
    timer = retry = null;
  };
  const flush = () => {
    timer = null;
    if (queued) return;
    queued = true;
    chain = chain.then(async () => {
      queued = false;
      const document = pending;
      pending = null;
      if (!document || stopped) return;
      const at = generation;
      const inEra = era;
      try {
        await write(document);
        if (inEra === era) tell(null);
      } catch (error) {
        if (inEra === era) tell(errorText(error));
        const again = !(error instanceof KeepFailure) || error.retry;
        // Tried again as it is unless a newer change, a save or a removal came meanwhile.
        if (again && at === generation && !stopped) {
          retry = setTimeout(() => {
            retry = null;
            if (at !== generation || pending !== null) return;
            pending = document;
            flush();
          }, retryMs);
        }
      }
    });
  };
  return {
    changed(document) {
      if (stopped) return;
      generation++;
      const now = Date.now();
      if (pending === null) firstPendingAt = now;
      pending = document;
      clearTimers();
      timer = setTimeout(flush, Math.max(0, Math.min(delayMs, firstPendingAt + latestMs - now)));
    },
    discard() {
      generation++;
      era++;
      clearTimers();
      pending = null;
      tell(null);
      let failed: string | null = null;
      chain = chain.then(remove).then(
        () => {},
        (error: unknown) => {
          failed = errorText(error);
        },
      );
      return chain.then(() => failed);
    },
    hold() {
      if (gate === null) {
        let open!: () => void;
        const opened = new Promise<void>((resolve) => (open = resolve));
        gate = { before: chain, open, holders: 0 };
        chain = chain.then(() => opened);
      }
      const held = gate;
      held.holders++;
      let released = false;
      return held.before.then(() => () => {
        if (released) return;
        released = true;
        if (--held.holders > 0) return;
        if (gate === held) gate = null;
        held.open();
      });
    },
    saved() {
      generation++;
      era++;
      clearTimers();
      pending = null;
      tell(null);
    },
    stop() {
      stopped = true;
      clearTimers();
      pending = null;
    },
  };
}

/** The copy of an editor's unsaved changes, and why they are not being kept, if they are not. */
export interface KeptCopy {
  keeper: CopyKeeper;
  /** Why the changes are not being kept, or null while they are (or nothing is unsaved). */
  unkept: string | null;
}

/**
 * Keeps the copy of an editor's document while it has unsaved changes, for as long as the editor
 * is shown. `diskDigest` is read when each copy is sent, after its text is made: the digest of
 * playlist.nvl from which the editing began, or which the editor's last save wrote.
 */
export function useUnsavedCopy(
  playRoot: string,
  document: PlaylistFile,
  unsaved: boolean,
  diskDigest: { readonly current: string | null },
): KeptCopy {
  const current = useRef<CopyKeeper | null>(null);
  const [unkept, setUnkept] = useState<string | null>(null);
  useEffect(() => {
    const keeper = createCopyKeeper({
      write: async (kept) => {
        const text = await documentTextInSlices(kept);
        if (await passesAsJsonString(text, BRIDGE_MESSAGE_BOUND)) throw new KeepFailure(TOO_LARGE_REASON, false);
        try {
          // Read now, not before the slices: a save may have answered while they were made.
          return await keepUnsavedCopy(playRoot, diskDigest.current, text);
        } catch (error) {
          if (errorText(error) === BRIDGE_TOO_LARGE) throw new KeepFailure(TOO_LARGE_REASON, false);
          throw error;
        }
      },
      remove: () => discardUnsavedCopy(playRoot),
      onUnkept: setUnkept,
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
    discard: () => current.current?.discard() ?? Promise.resolve(null),
    hold: () => current.current?.hold() ?? Promise.resolve(() => {}),
    saved: () => current.current?.saved(),
    stop: () => current.current?.stop(),
  }));
  return { keeper, unkept: unsaved ? unkept : null };
}
