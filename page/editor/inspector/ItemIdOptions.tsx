import { memo, useCallback, useState, type ComponentProps } from 'react';
import { flushSync } from 'react-dom';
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

/**
 * Longer choice lists are filled in only once the user reaches the field. Shown closed, a list of
 * 10,000 entries costs the page about a tenth of a second to lay out every time one appears (each
 * newly selected item with a jump, each new trigger row), though only the chosen entry is seen.
 */
export const FILLED_ON_REACH_ABOVE = 200;

type SelectProps = Omit<ComponentProps<'select'>, 'onFocus' | 'onMouseDown'>;

export interface ItemIdSelectProps extends SelectProps {
  ids: readonly string[];
  /** The item id the list shows as chosen, if any: the one entry it holds until it is filled. */
  chosen: string | null;
}

/**
 * A choice list of the entries given as children, then one per item (`ItemIdOptions`). A long
 * list holds only the chosen item's entry until it is focused or pressed, and is filled in before
 * the toolkit opens it; until then it reports no change, as it cannot be changed.
 */
export function ItemIdSelect({ ids, chosen, children, onChange, ...props }: ItemIdSelectProps) {
  const [reached, setReached] = useState(false);
  const filled = reached || ids.length <= FILLED_ON_REACH_ABOVE;
  // At once, not at the next render: the toolkit reads the entries as the press or key lands.
  const reach = useCallback(() => {
    if (!filled) flushSync(() => setReached(true));
  }, [filled]);
  return (
    <select {...props} onFocus={reach} onMouseDown={reach} onChange={(event) => filled && onChange?.(event)}>
      {children}
      {filled ? <ItemIdOptions ids={ids} /> : chosen !== null && <option value={chosen}>{chosen}</option>}
    </select>
  );
}
