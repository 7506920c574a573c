// The editor's own check of the playlist: what the backend will refuse on saving (blocking) and
// what merely looks wrong (warning). Pure: a function of the document and the opening scan.

import { resolveItemRef } from './graph';
import { intKey, type PlaylistFile, type ScanResult, type ValidationIssue } from './types';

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

// The check runs after every edit; the scan stays the same while a play-root is open.
const knownFilesOfScan = new WeakMap<ScanResult, ReadonlySet<string>>();

function knownFiles(scan: ScanResult): ReadonlySet<string> {
  let files = knownFilesOfScan.get(scan);
  if (!files) {
    files = new Set([...scan.videos, ...scan.images].map((media) => media.relative_path));
    knownFilesOfScan.set(scan, files);
  }
  return files;
}

export function validatePlaylist(document: PlaylistFile, scan: ScanResult): ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  const items = document.playlist;
  const known = knownFiles(scan);

  // An id becomes a duplicate when it is met a second time, so the order of the issues is that
  // of each id's second occurrence, not of its first.
  const seen = new Set<string>();
  const duplicates = new Set<string>();
  for (const item of items) {
    if (seen.has(item.id)) duplicates.add(item.id);
    seen.add(item.id);
  }
  for (const id of duplicates) {
    issues.push({ severity: 'blocking', message: `Duplicate id "${id}" is used by more than one item.`, itemId: id });
  }

  const playStart = document.play_start;
  if (playStart.trim() === '') {
    issues.push({ severity: 'blocking', message: 'play_start is not set — mark one item as the start item.' });
  } else if (resolveItemRef(items, playStart) === null) {
    issues.push({ severity: 'blocking', message: `play_start "${playStart}" doesn't match any item.` });
  }

  for (const item of items) {
    if (!known.has(item.file)) {
      issues.push({
        severity: 'blocking',
        message: `Item "${item.id}": file "${item.file}" doesn't exist.`,
        itemId: item.id,
      });
    }
    if (item.reversed_file && !known.has(item.reversed_file)) {
      issues.push({
        severity: 'blocking',
        message: `Item "${item.id}": reversed_file "${item.reversed_file}" doesn't exist.`,
        itemId: item.id,
      });
    }
    if (item.serial_triggers.length < 2) continue;
    const receives = item.serial_triggers.map((trigger) => trigger.receive);
    for (const receive of repeated(receives, intKey)) {
      issues.push({
        severity: 'warning',
        message: `Item "${item.id}": duplicate serial_trigger receive byte ${intKey(receive)}.`,
        itemId: item.id,
      });
    }
  }
  return issues;
}
