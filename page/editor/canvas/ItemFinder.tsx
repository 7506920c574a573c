import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { listFacts } from '../../model/listFacts';
import type { Item } from '../../model/types';
import { findItems, type FoundItem } from './find';

export interface ItemFinderProps {
  /** The document's items, in document order. */
  items: readonly Item[];
  /** Selects the item of that node and brings the node into view. */
  onFocusNode: (nodeId: string) => void;
}

/**
 * A field that lists the items whose id or file name holds what is typed; choosing one brings
 * it into view. The keyboard stays in the field: the arrow keys move through the list, Enter
 * chooses, Escape closes the list and then empties the field.
 */
export function ItemFinder({ items, onFocusNode }: ItemFinderProps) {
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const boxRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const listShown = open && query !== '';
  // Searched only while the list is shown: edits of a large show made with the list closed cost
  // nothing here.
  const found = useMemo(() => (listShown ? findItems(items, query) : []), [listShown, items, query]);
  const activeIndex = Math.min(active, found.length - 1);

  useEffect(() => {
    if (!listShown) return;
    // Captured, because the canvas stops the presses it handles from reaching the document.
    const onPress = (event: MouseEvent) => {
      if (!boxRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [listShown]);

  const choose = (entry: FoundItem) => {
    setOpen(false);
    // The node of that very item, also where several items share its id.
    onFocusNode(listFacts(items).nodeIds[entry.index]);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        event.preventDefault();
        if (!listShown) {
          setOpen(true);
          setActive(0);
        } else if (found.length > 0) {
          const step = event.key === 'ArrowDown' ? 1 : -1;
          setActive((activeIndex + step + found.length) % found.length);
        }
        break;
      }
      case 'Enter':
        if (listShown && activeIndex >= 0) {
          event.preventDefault();
          choose(found[activeIndex]);
        }
        break;
      case 'Escape':
        if (listShown) {
          event.preventDefault();
          setOpen(false);
        } else if (query !== '') {
          event.preventDefault();
          setQuery('');
        }
        break;
    }
  };

  const optionId = (index: number) => `${listId}-${index}`;

  return (
    <div className="canvas-panel__find-box" ref={boxRef}>
      <input
        type="search"
        className="canvas-panel__find"
        placeholder="Find item"
        aria-label="Find an item"
        aria-controls={listShown ? listId : undefined}
        aria-activedescendant={listShown && activeIndex >= 0 ? optionId(activeIndex) : undefined}
        spellCheck={false}
        autoComplete="off"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setOpen(true);
          setActive(0);
        }}
        onFocus={() => setOpen(true)}
        onKeyDown={onKeyDown}
      />
      {listShown && (
        <div className="canvas-panel__find-list" id={listId}>
          {found.length === 0 ? (
            <div className="canvas-panel__find-empty">No item matches</div>
          ) : (
            found.map((entry, index) => (
              <button
                key={entry.index}
                id={optionId(index)}
                type="button"
                className={
                  index === activeIndex
                    ? 'canvas-panel__find-result canvas-panel__find-result--active'
                    : 'canvas-panel__find-result'
                }
                // The keyboard stays in the field, so typing goes on after a look at the list.
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => setActive(index)}
                onClick={() => choose(entry)}
              >
                <span className="canvas-panel__find-result-id">{entry.id}</span>
                {entry.fileName !== null && (
                  <>
                    {' '}
                    <span className="canvas-panel__find-result-file">{entry.fileName}</span>
                  </>
                )}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
