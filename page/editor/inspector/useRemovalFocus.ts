import { useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * Keeps the keyboard in a trigger list when a row's ✕ removes that row: the focus goes to the ✕
 * now at the same place, else the last one, else the list's "+ add", instead of falling back to
 * the start of the page. Returns the function to call with the removed row's position.
 */
export function useRemovalFocus(container: RefObject<HTMLElement | null>): (position: number) => void {
  const removedAt = useRef<number | null>(null);
  useLayoutEffect(() => {
    const position = removedAt.current;
    removedAt.current = null;
    const list = container.current;
    if (position === null || list === null) return;
    const active = list.ownerDocument.activeElement;
    if (active !== null && active !== list.ownerDocument.body) return;
    const buttons = list.querySelectorAll<HTMLButtonElement>('.inspector-delete-btn');
    (
      buttons[Math.min(position, buttons.length - 1)] ?? list.querySelector<HTMLButtonElement>('.inspector-add-btn')
    )?.focus();
  });
  return (position) => {
    removedAt.current = position;
  };
}
