// The editor's own check of the playlist: what the backend will refuse on saving (blocking) and
// what merely looks wrong (warning). Pure: a function of the document and the opening scan.

import { lookupRef } from './graph';
import { knownFiles, type KnownFiles } from './knownFiles';
import { extendsList, listFacts } from './listFacts';
import { intKey, type Item, type PlaylistFile, type ScanResult, type ValidationIssue } from './types';

/** Values that occur more than once, each once, in the order in which they first occur. */
function repeated<T>(values: Iterable<T>, key: (value: T) => string): T[] {
  const counts = new Map<string, { value: T; count: number }>();
  for (const value of values) {
    const entry = counts.get(key(value));
    if (entry) entry.count++;
    else counts.set(key(value), { value, count: 1 });
  }
  return [...counts.values()].filter((entry) => entry.count > 1).map((entry) => entry.value);
}

/**
 * Whether the item names a companion that the save would refuse: present and not a file the scan
 * found, the empty text included, whatever the item's type.
 */
export function companionMissing(item: Pick<Item, 'reversed_file'>, known: KnownFiles): boolean {
  return item.reversed_file !== undefined && !known.has(item.reversed_file);
}

// Unicode's White_Space, which the save's check of play_start counts: unlike String.trim, it
// holds U+0085 and not U+FEFF.
const WHITE_SPACE = /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]*$/;

/** Whether a play_start is unset to the save: empty, or white space alone. */
function isBlankStart(playStart: string): boolean {
  return WHITE_SPACE.test(playStart);
}

/** The issues that concern the item alone, in the order they are listed. */
function itemIssues(item: Item, known: KnownFiles): readonly ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  if (!known.has(item.file)) {
    issues.push({
      severity: 'blocking',
      message: `Item "${item.id}": file "${item.file}" doesn't exist.`,
      itemId: item.id,
    });
  }
  if (companionMissing(item, known)) {
    issues.push({
      severity: 'blocking',
      message: `Item "${item.id}": reversed_file "${item.reversed_file}" doesn't exist.`,
      itemId: item.id,
    });
  }
  if (item.serial_triggers.length >= 2) {
    const receives = item.serial_triggers.map((trigger) => trigger.receive);
    for (const receive of repeated(receives, intKey)) {
      issues.push({
        severity: 'warning',
        message: `Item "${item.id}": duplicate serial_trigger receive byte ${intKey(receive)}.`,
        itemId: item.id,
      });
    }
  }
  return issues.length === 0 ? NO_ISSUES : issues;
}

const NO_ISSUES: readonly ValidationIssue[] = [];

/** Every issue of the document, in order: duplicate ids, play_start, then each item's own. */
function collect(document: PlaylistFile, own: readonly (readonly ValidationIssue[])[]): ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  const items = document.playlist;
  const facts = listFacts(items);

  // An id becomes a duplicate when it is met a second time, so the order of the issues is that
  // of each id's second occurrence, not of its first.
  for (const id of facts.duplicateIds) {
    issues.push({ severity: 'blocking', message: `Duplicate id "${id}" is used by more than one item.`, itemId: id });
  }

  const playStart = document.play_start;
  if (isBlankStart(playStart)) {
    issues.push({ severity: 'blocking', message: 'play_start is not set — mark one item as the start item.' });
  } else if (lookupRef(facts.refs, playStart) === null) {
    issues.push({ severity: 'blocking', message: `play_start "${playStart}" doesn't match any item.` });
  }

  for (const list of own) for (const issue of list) issues.push(issue);
  return issues;
}

export function validatePlaylist(document: PlaylistFile, scan: ScanResult): ValidationIssue[] {
  const known = knownFiles(scan);
  return collect(
    document,
    document.playlist.map((item) => itemIssues(item, known)),
  );
}

/**
 * `validatePlaylist` for a document edited one step at a time. An edit replaces only the items it
 * changes, so each check looks at those again and takes every other item's issues from the last.
 */
function sameIssues(a: readonly ValidationIssue[], b: readonly ValidationIssue[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => x.severity === b[i].severity && x.message === b[i].message && x.itemId === b[i].itemId)
  );
}

/**
 * `validatePlaylist` for a document edited one step at a time. An edit replaces only the items it
 * changes, so each check looks at those again and takes every other item's issues from the last;
 * when no issue changed, the last list of issues is answered again, as the same array.
 */
export function createPlaylistValidator(): typeof validatePlaylist {
  let last: {
    scan: ScanResult;
    document: PlaylistFile;
    own: (readonly ValidationIssue[])[];
    issues: ValidationIssue[];
  } | null = null;
  return (document, scan) => {
    const known = knownFiles(scan);
    const items = document.playlist;
    const before = last?.scan === scan ? last : null;
    let own: (readonly ValidationIssue[])[];
    let sameAsBefore = false;
    if (before && before.document.playlist.length === items.length) {
      // By place: only the items replaced since are looked at.
      const earlier = before.document.playlist;
      own = before.own;
      for (let i = 0; i < items.length; i++) {
        if (items[i] === earlier[i]) continue;
        const mine = itemIssues(items[i], known);
        if (sameIssues(mine, own[i])) continue;
        if (own === before.own) own = [...before.own];
        own[i] = mine;
      }
      sameAsBefore =
        own === before.own &&
        document.play_start === before.document.play_start &&
        listFacts(items) === listFacts(earlier);
    } else if (before && extendsList(before.document.playlist, items)) {
      // Items added at the end (a drop): only they are looked at.
      const earlier = before.document.playlist;
      own = [...before.own];
      for (let i = earlier.length; i < items.length; i++) own.push(itemIssues(items[i], known));
    } else {
      // An item removed moves the others: the rest are found by item.
      const byItem = new Map<Item, readonly ValidationIssue[]>();
      before?.document.playlist.forEach((item, i) => byItem.set(item, before.own[i]));
      own = items.map((item) => byItem.get(item) ?? itemIssues(item, known));
    }
    const issues = sameAsBefore ? before!.issues : collect(document, own);
    last = { scan, document, own, issues };
    return issues;
  };
}
