import { describe, expect, it } from 'vitest';
import { entriesOf, GrowingMap, type GrowableLookup } from './growingMap';

describe('a growing map', () => {
  it('answers as one map holding every entry, however long the chain, and leaves the maps it grew from as they were', () => {
    const start = new Map([
      ['a', 0],
      ['b', 1],
    ]);
    const reference = new Map(start);
    const chain: GrowableLookup<string, number>[] = [start];
    const seen: Map<string, number>[] = [new Map(start)];
    for (let step = 0; step < 30; step++) {
      const grown = new GrowingMap(chain[chain.length - 1]);
      grown.set(`k${step}`, step);
      reference.set(`k${step}`, step);
      // A key set again wins over the one it grew from, as in a Map.
      if (step % 7 === 3) {
        grown.set('a', 100 + step);
        reference.set('a', 100 + step);
      }
      chain.push(grown);
      seen.push(new Map(reference));
      for (const key of ['a', 'b', `k${step}`, 'k0', 'missing']) {
        expect(grown.get(key)).toBe(reference.get(key));
        expect(grown.has(key)).toBe(reference.has(key));
      }
      expect(entriesOf(grown)).toEqual(reference);
    }
    chain.forEach((lookup, i) => expect(entriesOf(lookup)).toEqual(seen[i]));
  });

  it('tells a key set to undefined from one never set', () => {
    const grown = new GrowingMap<string, number | undefined>(new Map([['a', 1]]));
    grown.set('a', undefined);
    expect(grown.has('a')).toBe(true);
    expect(grown.get('a')).toBeUndefined();
    expect(grown.has('b')).toBe(false);
  });
});
