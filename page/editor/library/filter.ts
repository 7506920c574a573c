// The library's filter: which of a folder's files have a name that holds the typed text, letter
// case ignored. No React here.

import type { MediaFile } from '../../model/types';

/**
 * Letter case folded as the scan's order folds it: the full Unicode lower-case mapping, free of
 * any locale, which is what `toLowerCase` gives.
 */
export function foldCase(text: string): string {
  return text.toLowerCase();
}

// Names can hold any character but this one, so no match of a typed text runs across two names.
const SEPARATOR = '\0';

interface FoldedNames {
  /** Every name folded, in list order, each followed by the separator. */
  text: string;
  /** Where each name starts in `text`. */
  starts: Uint32Array;
}

// Worked out once for each scanned list (the scan never changes while an editor is open), so a
// keystroke searches one text instead of folding a hundred thousand names again.
const foldedLists = new WeakMap<readonly MediaFile[], FoldedNames>();

function foldedNames(files: readonly MediaFile[]): FoldedNames {
  let folded = foldedLists.get(files);
  if (!folded) {
    // Folded as one text: the separator is not a letter, so each name folds as it would alone
    // (a final sigma included), while a fold may change a name's length.
    const text = foldCase(files.map((file) => file.name + SEPARATOR).join(''));
    const starts = new Uint32Array(files.length);
    let at = 0;
    for (let i = 0; i < files.length; i++) {
      starts[i] = at;
      at = text.indexOf(SEPARATOR, at) + 1;
    }
    folded = { text, starts };
    foldedLists.set(files, folded);
  }
  return folded;
}

/** Folds the list's names ahead of the first keystroke, which then only searches. */
export function prepareFilter(files: readonly MediaFile[]): void {
  foldedNames(files);
}

/** The index of the name that holds `offset`: the last start at or before it. */
function nameAt(starts: Uint32Array, offset: number, from: number): number {
  let low = from;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >>> 1;
    if (starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * The files whose name holds `filter`, letter case ignored, in list order; the list itself when
 * the filter is empty.
 */
export function filterFiles(files: readonly MediaFile[], filter: string): readonly MediaFile[] {
  if (filter === '') return files;
  const wanted = foldCase(filter);
  if (wanted.includes(SEPARATOR)) return [];
  const { text, starts } = foldedNames(files);
  const shown: MediaFile[] = [];
  let index = 0;
  for (let at = text.indexOf(wanted); at >= 0;) {
    index = nameAt(starts, at, index);
    shown.push(files[index]);
    index++;
    if (index >= files.length) break;
    at = text.indexOf(wanted, starts[index]);
  }
  return shown;
}
