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

// Worked out once for each scanned list (the scan never changes while an editor is open), so a
// keystroke only searches. A name already in lower case, as most media names are, folds to
// itself and costs no memory of its own.
const foldedLists = new WeakMap<readonly MediaFile[], readonly string[]>();

function foldedNames(files: readonly MediaFile[]): readonly string[] {
  let folded = foldedLists.get(files);
  if (!folded) {
    // A plain loop: the page's engine runs it several times faster than `map` on a large list.
    const names = new Array<string>(files.length);
    for (let index = 0; index < files.length; index++) names[index] = foldCase(files[index].name);
    folded = names;
    foldedLists.set(files, folded);
  }
  return folded;
}

/** Folds the list's names ahead of the first keystroke, which then only searches. */
export function prepareFilter(files: readonly MediaFile[]): void {
  foldedNames(files);
}

/** A filter and the indices of the files it let through (`filterFiles`). */
export interface Filtered {
  filter: string;
  shown: Uint32Array | null;
}

/**
 * Which files of the list have a name that holds `filter`, letter case ignored: their indices in
 * list order, or null for an empty filter, which lets every file through. Indices rather than the
 * files themselves: a list of a hundred thousand entries costs more to build than to search.
 * `last`, the result of an earlier filter of the same list: a text that holds that filter's can
 * only match names it matched, so a key typed on searches those alone.
 */
export function filterFiles(files: readonly MediaFile[], filter: string, last?: Filtered): Uint32Array | null {
  if (filter === '') return null;
  const wanted = foldCase(filter);
  const names = foldedNames(files);
  const within = last?.shown && last.filter !== '' && wanted.includes(foldCase(last.filter)) ? last.shown : null;
  const shown = new Uint32Array(within ? within.length : names.length);
  let count = 0;
  // `indexOf` rather than `includes`, which the page's engine runs several times slower.
  if (within) {
    for (const index of within) if (names[index].indexOf(wanted) >= 0) shown[count++] = index;
  } else {
    for (let index = 0; index < names.length; index++) if (names[index].indexOf(wanted) >= 0) shown[count++] = index;
  }
  return shown.subarray(0, count);
}
