import { cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../model/types';
import { item } from '../../testing/items';
import { FILLED_ON_REACH_ABOVE, ItemIdSelect, useItemIds } from './ItemIdOptions';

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

describe('a choice list of items', () => {
  afterEach(cleanup);
  const entries = (list: HTMLSelectElement) => [...list.options].map((option) => option.textContent);

  it.each<[string, 'focus' | 'mouseDown']>([
    ['focused from the keyboard', 'focus'],
    ['pressed', 'mouseDown'],
  ])('of a long show holds only the chosen entry until it is %s', (_how, reach) => {
    const ids = Array.from({ length: FILLED_ON_REACH_ABOVE + 1 }, (_, i) => `item ${i}`);
    const onChange = vi.fn((event: { target: HTMLSelectElement }) => event.target.selectedIndex);
    render(
      <ItemIdSelect aria-label="next" ids={ids} chosen="item 7" value="item 7" onChange={onChange}>
        <option value="">(none)</option>
      </ItemIdSelect>,
    );
    const list = screen.getByLabelText<HTMLSelectElement>('next');
    expect(entries(list)).toEqual(['(none)', 'item 7']);
    expect(list.value).toBe('item 7');
    fireEvent[reach](list);
    expect(entries(list)).toEqual(['(none)', ...ids]);
    expect(list.value).toBe('item 7');
    // Filled, it reports a choice by its place, as a short list does.
    fireEvent.change(list, { target: { value: 'item 12' } });
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange.mock.results[0].value).toBe(13);
  });

  it('of a short show holds every entry from the start, and a long one with nothing chosen only the leading ones', () => {
    const { rerender } = render(
      <ItemIdSelect aria-label="next" ids={['a', 'b']} chosen={null} value="" onChange={() => {}}>
        <option value="">(none)</option>
      </ItemIdSelect>,
    );
    expect(entries(screen.getByLabelText<HTMLSelectElement>('next'))).toEqual(['(none)', 'a', 'b']);
    const ids = Array.from({ length: FILLED_ON_REACH_ABOVE + 1 }, (_, i) => `item ${i}`);
    rerender(
      <ItemIdSelect aria-label="next" ids={ids} chosen={null} value="" onChange={() => {}}>
        <option value="">(none)</option>
      </ItemIdSelect>,
    );
    // Grown past the bound, the list keeps what it was shown with only until it is reached again.
    expect(entries(screen.getByLabelText<HTMLSelectElement>('next'))).toEqual(['(none)']);
  });
});
