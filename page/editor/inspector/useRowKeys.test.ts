import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useRowKeys } from './useRowKeys';

const same = (a: string, b: string) => a === b;

function mountKeys(start: readonly string[]) {
  const view = renderHook(({ list }) => useRowKeys(list, same), { initialProps: { list: start } });
  return { ...view, rows: () => view.result.current };
}

/** Each entry with its row's key, in list order. */
const keyed = (list: readonly string[], keys: readonly number[]) => list.map((entry, i) => `${entry}:${keys[i]}`);

describe('row keys', () => {
  it.each<[string, (list: string[]) => { proposed: string[]; order: number[] }]>([
    ['reordered', (list) => ({ proposed: [list[2], list[0], list[1]], order: [2, 0, 1] })],
    ['shortened', (list) => ({ proposed: [list[0], list[2]], order: [0, 2] })],
  ])('follow their entries into a list this component %s, also when it comes back as a copy', (_case, change) => {
    const start = ['a', 'b', 'c'];
    const { rows, rerender } = mountKeys(start);
    const before = keyed(start, rows().keys);
    const { proposed, order } = change(start);
    act(() => {
      rows().propose(
        proposed,
        order.map((i) => rows().keys[i]),
      );
    });
    rerender({ list: [...proposed] });
    expect(keyed(proposed, rows().keys)).toEqual(order.map((i) => before[i]));
  });

  it('stay with their places when a list of the same length comes from elsewhere', () => {
    const { rows, rerender } = mountKeys(['a', 'b']);
    const keys = rows().keys;
    rerender({ list: ['a', 'changed'] });
    expect(rows().keys).toEqual(keys);
  });

  it('are all new when a list of another length comes from elsewhere, or not as proposed', () => {
    const { rows, rerender } = mountKeys(['a', 'b']);
    const given = new Set(rows().keys);
    rerender({ list: ['a', 'b', 'c'] });
    const grown = rows().keys;
    expect(grown.filter((key) => given.has(key))).toEqual([]);
    grown.forEach((key) => given.add(key));

    act(() => {
      rows().propose(['c', 'a'], [grown[2], grown[0]]);
    });
    rerender({ list: ['a', 'c'] });
    expect(rows().keys.filter((key) => given.has(key))).toEqual([]);
    expect(new Set(rows().keys).size).toBe(2);
  });

  it('a fresh key is one no row has had, whether or not the ones before it were proposed', () => {
    const { rows, rerender } = mountKeys(['a']);
    const given = new Set(rows().keys);
    const unused = rows().fresh();
    const added = rows().fresh();
    expect(given.has(unused) || given.has(added) || unused === added).toBe(false);
    given.add(unused).add(added);
    act(() => {
      rows().propose(['a', 'b'], [rows().keys[0], added]);
    });
    rerender({ list: ['a', 'b'] });
    expect(rows().keys[1]).toBe(added);
    rerender({ list: ['x', 'y', 'z'] });
    const fresh = [...rows().keys, rows().fresh()];
    expect(fresh.filter((key) => given.has(key))).toEqual([]);
    expect(new Set(fresh).size).toBe(4);
  });
});
