import { useRef, useState } from 'react';

interface RowKeyState<T> {
  list: readonly T[];
  keys: readonly number[];
  /** Greater than every key given so far. */
  next: number;
  /** The list last handed to the owner, with the keys its rows will have once it comes back. */
  pending: { list: readonly T[]; keys: readonly number[] } | null;
}

export interface RowKeys<T> {
  /** One key per entry of the current list. */
  keys: readonly number[];
  /** A key no row has had yet. */
  fresh: () => number;
  /** Records the keys of a list about to be handed to the owner, and returns that list. */
  propose: (list: T[], keys: number[]) => T[];
}

/** The keys of `list`, which has replaced `state.list`. */
function follow<T>(state: RowKeyState<T>, list: readonly T[], same: (a: T, b: T) => boolean): RowKeyState<T> {
  const { pending, keys, next } = state;
  const proposed =
    pending !== null && pending.list.length === list.length && pending.list.every((entry, i) => same(entry, list[i]));
  if (proposed) return { list, keys: pending.keys, next, pending: null };
  // A change from elsewhere: nothing tells which row became which.
  if (keys.length !== list.length) {
    return { list, keys: list.map((_, i) => next + i), next: next + list.length, pending: null };
  }
  return { list, keys, next, pending: null };
}

/**
 * Keys that follow each row's entry when this component itself reorders or shortens the list it
 * hands back, so that a row keeps its fields (and their focus) across such a change. The list
 * comes back through the owner, possibly as a copy; it is recognised by its contents.
 */
export function useRowKeys<T>(list: readonly T[], same: (a: T, b: T) => boolean): RowKeys<T> {
  const [state, setState] = useState<RowKeyState<T>>(() => ({
    list,
    keys: list.map((_, i) => i),
    next: list.length,
    pending: null,
  }));
  // One more than the last key `fresh` handed out: no state holds a key until it is proposed.
  const handedOut = useRef(0);
  let current = state;
  if (state.list !== list) {
    current = follow(state, list, same);
    // React renders this component again at once with the new keys, before anything is drawn.
    setState(current);
  }
  const { keys, next } = current;
  return {
    keys,
    fresh: () => {
      const key = Math.max(next, handedOut.current);
      handedOut.current = key + 1;
      return key;
    },
    propose: (proposed, proposedKeys) => {
      const pending = { list: proposed, keys: proposedKeys };
      setState((now) => ({
        ...now,
        pending,
        next: proposedKeys.reduce((most, key) => Math.max(most, key + 1), now.next),
      }));
      return proposed;
    },
  };
}
