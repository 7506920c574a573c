import { memo, useState } from 'react';
import { listFacts } from '../../model/listFacts';
import type { Item } from '../../model/types';

/**
 * The items' ids, handed back as the same array for as long as no id changes: most edits change
 * one field of one item, and a large show's choice lists then need no redrawing.
 */
export function useItemIds(items: readonly Item[]): readonly string[] {
  const [known, setKnown] = useState(() => ({ items, ids: items.map((item) => item.id) }));
  if (known.items === items) return known.ids;
  const earlier = known.ids;
  let ids = earlier;
  // Lists that share their facts hold the same ids: no need to compare them one by one.
  if (listFacts(known.items) !== listFacts(items)) {
    const now = items.map((item) => item.id);
    if (now.length !== earlier.length || now.some((id, i) => id !== earlier[i])) ids = now;
  }
  // Kept for the next list; React renders this component again at once, before anything is drawn.
  setKnown({ items, ids });
  return ids;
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
