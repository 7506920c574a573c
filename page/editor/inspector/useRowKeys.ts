import { useRef } from 'react';

interface RowKeyState<T> {
  list: readonly T[];
  keys: number[];
  next: number;
  /** The list last handed to the owner, with the keys its rows will have once it comes back. */
  pending: { list: readonly T[]; keys: number[] } | null;
}

export interface RowKeys<T> {
  /** One key per entry of the current list. */
  keys: readonly number[];
  /** A key no row has had yet. */
  fresh: () => number;
  /** Records the keys of a list about to be handed to the owner, and returns that list. */
  propose: (list: T[], keys: number[]) => T[];
}

/**
 * Keys that follow each row's entry when this component itself reorders or shortens the list it
 * hands back, so that a row keeps its fields (and their focus) across such a change. The list
 * comes back through the owner, possibly as a copy; it is recognised by its contents.
 */
export function useRowKeys<T>(list: readonly T[], same: (a: T, b: T) => boolean): RowKeys<T> {
  const ref = useRef<RowKeyState<T> | null>(null);
  if (ref.current === null) ref.current = { list, keys: list.map((_, i) => i), next: list.length, pending: null };
  const state = ref.current;
  const sameList = (a: readonly T[], b: readonly T[]) =>
    a.length === b.length && a.every((entry, i) => same(entry, b[i]));

  if (state.list !== list) {
    if (state.pending !== null && sameList(state.pending.list, list)) {
      state.keys = state.pending.keys;
    } else if (state.keys.length !== list.length) {
      // A change from elsewhere: nothing tells which row became which.
      state.keys = list.map(() => state.next++);
    }
    state.list = list;
    state.pending = null;
  }

  return {
    keys: state.keys,
    fresh: () => state.next++,
    propose: (next, keys) => {
      state.pending = { list: next, keys };
      return next;
    },
  };
}
