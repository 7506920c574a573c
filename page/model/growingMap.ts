// A map that grows from another without copying it. No React here.

/** What the facts' indexes are asked: a lookup by key. */
export interface KeyLookup<K, V> {
  get(key: K): V | undefined;
  has(key: K): boolean;
}

/** A lookup that also takes new entries. */
export interface GrowableLookup<K, V> extends KeyLookup<K, V> {
  set(key: K, value: V): unknown;
}

// How many maps a lookup may walk through before the chain is copied into one.
const MAX_DEPTH = 8;

/**
 * The entries of the map it grew from, which must never change again, and those set on it, which
 * win. A drop adds one item to a show of 10,000, and copying the indexes of all the others for it
 * cost more than the rest of the drop; every `MAX_DEPTH`th map in a chain copies the chain into
 * one, so a lookup stays short and the copying comes to one entry per drop on average.
 */
export class GrowingMap<K, V> implements GrowableLookup<K, V> {
  private readonly own: Map<K, V>;
  private readonly base: KeyLookup<K, V> | null;
  private readonly depth: number;

  /** `base`: a `GrowingMap` or a `Map`. */
  constructor(base: KeyLookup<K, V>) {
    const depth = base instanceof GrowingMap ? base.depth + 1 : 1;
    if (depth > MAX_DEPTH) {
      this.own = entriesOf(base);
      this.base = null;
      this.depth = 0;
    } else {
      this.own = new Map();
      this.base = base;
      this.depth = depth;
    }
  }

  get(key: K): V | undefined {
    const value = this.own.get(key);
    return value !== undefined || this.own.has(key) ? value : this.base?.get(key);
  }

  has(key: K): boolean {
    return this.own.has(key) || (this.base?.has(key) ?? false);
  }

  /** Whether this map grew directly from `lookup`. */
  grewFrom(lookup: KeyLookup<K, V>): boolean {
    return this.base === lookup;
  }

  /** How many entries were set on this map itself. */
  get ownSize(): number {
    return this.own.size;
  }

  /** Whether `key` was set on this map itself. */
  ownHas(key: K): boolean {
    return this.own.has(key);
  }

  set(key: K, value: V): this {
    this.own.set(key, value);
    return this;
  }

  /** Every entry once, with the value a lookup answers. */
  entries(): Map<K, V> {
    const all = this.base === null ? new Map<K, V>() : entriesOf(this.base);
    for (const [key, value] of this.own) all.set(key, value);
    return all;
  }
}

/** The entries of a `GrowingMap` or a `Map`, as a new plain map. */
export function entriesOf<K, V>(lookup: KeyLookup<K, V>): Map<K, V> {
  return lookup instanceof GrowingMap ? lookup.entries() : new Map(lookup as ReadonlyMap<K, V>);
}
