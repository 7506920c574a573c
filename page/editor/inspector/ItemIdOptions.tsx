import { memo, useRef } from 'react';
import { listFacts } from '../../model/listFacts';
import type { Item } from '../../model/types';

/**
 * The items' ids, handed back as the same array for as long as no id changes: most edits change
 * one field of one item, and a large show's choice lists then need no redrawing.
 */
export function useItemIds(items: readonly Item[]): readonly string[] {
  const last = useRef<{ items: readonly Item[] | null; ids: readonly string[] }>({ items: null, ids: [] });
  const known = last.current;
  // Lists that share their facts hold the same ids: no need to compare them one by one.
  if (known.items !== items && (known.items === null || listFacts(known.items) !== listFacts(items))) {
    const ids = items.map((item) => item.id);
    const same = ids.length === known.ids.length && ids.every((id, i) => id === known.ids[i]);
    last.current = { items, ids: same ? known.ids : ids };
  } else {
    last.current = { items, ids: known.ids };
  }
  return last.current.ids;
}

/** One choice per item, in document order; a choice's value is its item's id. */
export const ItemIdOptions = memo(function ItemIdOptions({ ids }: { ids: readonly string[] }) {
  // By position: an id may repeat, or be any text, the empty one included.
  return ids.map((id, i) => (
    <option key={i} value={id}>
      {id}
    </option>
  ));
});
