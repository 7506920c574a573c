import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Item } from '../../model/types';
import { item } from '../../testing/items';
import { useItemIds } from './ItemIdOptions';

const start = (): Item[] => [item('a'), item('b', { next: 'a' })];

describe('the items’ ids', () => {
  it.each<[string, (items: Item[]) => Item[], boolean]>([
    ['the same list', (items) => items, true],
    ['a field other than the id edited', (items) => [items[0], { ...items[1], volume: 4 }], true],
    ['a file changed', (items) => [{ ...items[0], file: 'videos/other.mp4' }, items[1]], true],
    ['an id changed', (items) => [items[0], { ...items[1], id: 'c' }], false],
    ['an item added', (items) => [...items, item('c')], false],
    ['two items swapped', (items) => [items[1], items[0]], false],
  ])('%s: the same array only while every id stays', (_case, edit, kept) => {
    const items = start();
    const { result, rerender } = renderHook(({ list }) => useItemIds(list), { initialProps: { list: items } });
    const first = result.current;
    expect(first).toEqual(['a', 'b']);
    const next = edit(items);
    rerender({ list: next });
    expect(result.current).toEqual(next.map((entry) => entry.id));
    expect(result.current === first).toBe(kept);
    // A later list compares with the last one.
    const last = result.current;
    rerender({ list: [...next] });
    expect(result.current).toBe(last);
  });
});
