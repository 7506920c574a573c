// Finding items by what the user remembers of them: a part of the id or of the file's name.
// No React here.

import { fileBaseName } from '../../model/graph';
import type { Item } from '../../model/types';

/** The most items a search lists. */
export const FIND_LIMIT = 20;

export interface FoundItem {
  /** The item's place in the document. */
  index: number;
  id: string;
  /** The file's name, when it differs from the id. */
  fileName: string | null;
}

// Items are replaced, never changed, by an edit: what is folded of one item holds while it lives,
// so a keystroke over a large show folds only the items edited since the last one.
const searchTexts = new WeakMap<Item, string>();

// Not a character of any id typed or file named: no match runs from the id into the file's name.
const SEPARATOR = '\0';

function searchText(item: Item): string {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = `${item.id}${SEPARATOR}${fileBaseName(item.file)}`.toLowerCase();
    searchTexts.set(item, text);
  }
  return text;
}

/**
 * The first `limit` items, in document order, whose id or file name holds `query`, letter case
 * ignored; none for an empty query.
 */
export function findItems(items: readonly Item[], query: string, limit = FIND_LIMIT): FoundItem[] {
  const wanted = query.toLowerCase();
  if (wanted === '' || wanted.includes(SEPARATOR)) return [];
  const found: FoundItem[] = [];
  for (let index = 0; index < items.length && found.length < limit; index++) {
    const item = items[index];
    // `indexOf` rather than `includes`, which the page's engine runs several times slower.
    if (searchText(item).indexOf(wanted) < 0) continue;
    const fileName = fileBaseName(item.file);
    found.push({ index, id: item.id, fileName: fileName === item.id ? null : fileName });
  }
  return found;
}
