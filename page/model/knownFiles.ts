// Whether a file is one the scan found. A play-root may hold hundreds of thousands of files, and
// a set of all their paths costs the page most of a second to build on opening; the scan's lists
// come sorted, so a file is looked up by halving instead, once the order has been confirmed.

import type { MediaFile, ScanResult } from './types';

export interface KnownFiles {
  has(relativePath: string): boolean;
}

// Units from U+D800 up, where code unit order and code point order part.
const HIGH_UNITS = /[\ud800-\uffff]/;

/**
 * The text that sorts by code unit (the comparison of strings) as `name` lower-cased sorts by
 * code point, which is the order of UTF-8 bytes. They differ only in that a surrogate (of a code
 * point beyond U+FFFF) must sort after every unit from U+E000 up: such names, rare, have those
 * units moved into that order.
 */
export function sortKey(name: string): string {
  const lower = name.toLowerCase();
  if (!HIGH_UNITS.test(lower)) return lower;
  let key = '';
  for (let i = 0; i < lower.length; i++) {
    const unit = lower.charCodeAt(i);
    key += String.fromCharCode(unit < 0xd800 ? unit : unit >= 0xe000 ? unit - 0x800 : unit + 0x2000);
  }
  return key;
}

/**
 * A folder's sort keys (`sortKey`), or null unless the list
 * is in their order and every path is the folder and the name, which the lookup relies on.
 */
function sortKeys(files: readonly MediaFile[], prefix: string): string[] | null {
  const keys: string[] = new Array<string>(files.length);
  for (let i = 0; i < files.length; i++) {
    const { name, relative_path: path } = files[i];
    if (path.length !== prefix.length + name.length || !path.startsWith(prefix) || !path.endsWith(name)) return null;
    keys[i] = sortKey(name);
    if (i > 0 && keys[i - 1] > keys[i]) return null;
  }
  return keys;
}

function sortedFolder(files: readonly MediaFile[], keys: readonly string[]) {
  return (relativePath: string, name: string): boolean => {
    const key = sortKey(name);
    let low = 0;
    let high = keys.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (keys[middle] < key) low = middle + 1;
      else high = middle;
    }
    // Names equal but for case share a key: any of them may be the one.
    for (let i = low; i < keys.length && keys[i] === key; i++) {
      if (files[i].relative_path === relativePath) return true;
    }
    return false;
  };
}

/** The scan's files by halving its sorted lists, or null when a list is not in that order. */
function bySortedLists(scan: ScanResult): KnownFiles | null {
  const folders: { prefix: string; find: (relativePath: string, name: string) => boolean }[] = [];
  for (const [prefix, files] of [
    ['videos/', scan.videos],
    ['images/', scan.images],
  ] as const) {
    const keys = sortKeys(files, prefix);
    if (!keys) return null;
    folders.push({ prefix, find: sortedFolder(files, keys) });
  }
  return {
    has: (relativePath) =>
      folders.some(
        ({ prefix, find }) => relativePath.startsWith(prefix) && find(relativePath, relativePath.slice(prefix.length)),
      ),
  };
}

// The check runs after every edit; the scan stays the same while a play-root is open.
const knownFilesOfScan = new WeakMap<ScanResult, KnownFiles>();

/** The scan's files, worked out once per scan. */
export function knownFiles(scan: ScanResult): KnownFiles {
  let known = knownFilesOfScan.get(scan);
  if (!known) {
    known = bySortedLists(scan) ?? new Set([...scan.videos, ...scan.images].map((media) => media.relative_path));
    knownFilesOfScan.set(scan, known);
  }
  return known;
}
