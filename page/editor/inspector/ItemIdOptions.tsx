import { memo, useRef } from 'react';
import type { Item } from '../../model/types';

/**
 * The items' ids, handed back as the same array for as long as no id changes: most edits change
 * one field of one item, and a large show's choice lists then need no redrawing.
 */
export function useItemIds(items: readonly Item[]): readonly string[] {
  const last = useRef<readonly string[]>([]);
  const known = last.current;
  if (known.length !== items.length || items.some((item, i) => item.id !== known[i])) {
    last.current = items.map((item) => item.id);
  }
  return last.current;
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
