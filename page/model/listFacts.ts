// What the editor derives from an item list that only the items' ids and files decide: how
// references resolve, the canvas's node ids, the files placed, the ids borne twice. Every edit
// makes a new list, and most edits change neither an id nor a file; those lists share the facts of
// the list before them, so a large show is not walked with hashing and allocation per keystroke.

import { GrowingMap, type KeyLookup } from './growingMap';
import { indexItemRefs, makeItemResolver, nodeIdsOf, refIndexOf, type ItemResolver, type RefIndex } from './graph';
import type { Item } from './types';

type IdAndFile = Pick<Item, 'id' | 'file'>;

/** Facts of one arrangement of ids and files; each is worked out when first asked for. */
export class ListFacts {
  private refsValue?: RefIndex;
  private nodeIdsValue?: readonly string[];
  private filesValue?: ReadonlySet<string>;
  private duplicatesValue?: readonly string[];
  private nodeIndexValue?: KeyLookup<string, number>;

  /**
   * `earlier`: the facts of the list this one extends, its first `earlier.length` items being
   * that list's: a drop appends one item to a large show, and the facts then grow by that item
   * instead of being worked out anew. Let go once the facts it serves are known.
   */
  constructor(
    private readonly items: readonly IdAndFile[],
    private earlier?: { facts: ListFacts; length: number },
  ) {}

  /** The index references resolve against (`refIndexOf`). */
  get refs(): RefIndex {
    if (!this.refsValue) {
      const known = this.earlier?.facts.refsValue;
      if (known && this.earlier) {
        const index = { byId: new GrowingMap(known.byId), byBaseName: new GrowingMap(known.byBaseName) };
        indexItemRefs(index, this.items, this.earlier.length);
        this.refsValue = index;
      } else {
        this.refsValue = refIndexOf(this.items);
      }
      this.settle();
    }
    return this.refsValue;
  }

  /** The canvas's id for each item's node (`nodeIdsOf`). */
  get nodeIds(): readonly string[] {
    if (!this.nodeIdsValue) {
      const known = this.earlier?.facts.nodeIdsValue;
      // Node ids are the item ids while no id is shared; an added item that shares none adds its own.
      if (known && this.addsOnlyNewIds() && this.earlier!.facts.duplicateIds.length === 0) {
        const from = this.earlier!.length;
        const ids = [...known, ...this.items.slice(from).map((item) => item.id)];
        this.nodeIdsValue = ids;
        // The node index grows with them, if the earlier list's is known.
        const knownIndex = this.earlier!.facts.nodeIndexValue;
        if (knownIndex) {
          const index = new GrowingMap(knownIndex);
          for (let i = from; i < ids.length; i++) index.set(ids[i], i);
          this.nodeIndexValue = index;
        }
      } else {
        this.nodeIdsValue = nodeIdsOf(this.items);
      }
      this.settle();
    }
    return this.nodeIdsValue;
  }

  /** Every item's file. */
  get files(): ReadonlySet<string> {
    if (!this.filesValue) {
      const known = this.earlier?.facts.filesValue;
      if (known && this.earlier) {
        const added = this.items.slice(this.earlier.length).map((item) => item.file);
        // Another item of a file already placed adds nothing: the same set serves.
        if (added.every((file) => known.has(file))) {
          this.filesValue = known;
        } else {
          const files = new Set(known);
          for (const file of added) files.add(file);
          this.filesValue = files;
        }
      } else {
        this.filesValue = new Set(this.items.map((item) => item.file));
      }
      this.settle();
    }
    return this.filesValue;
  }

  /** Node id → the index of its item. */
  get nodeIndex(): KeyLookup<string, number> {
    return (this.nodeIndexValue ??= new Map(this.nodeIds.map((id, index) => [id, index])));
  }

  /** The ids borne by more than one item, in the order of each one's second bearer. */
  get duplicateIds(): readonly string[] {
    if (!this.duplicatesValue) {
      const known = this.earlier?.facts.duplicatesValue;
      if (known && this.addsOnlyNewIds()) {
        this.duplicatesValue = known;
      } else {
        const seen = new Set<string>();
        const duplicates = new Set<string>();
        for (const { id } of this.items) {
          if (seen.has(id)) duplicates.add(id);
          seen.add(id);
        }
        this.duplicatesValue = [...duplicates];
      }
      this.settle();
    }
    return this.duplicatesValue;
  }

  /** Whether the items added to the earlier list bear ids that no other item bears. */
  private addsOnlyNewIds(): boolean {
    const earlier = this.earlier;
    const known = earlier?.facts.refsValue;
    if (!earlier || !known) return false;
    const added = new Set<string>();
    for (let i = earlier.length; i < this.items.length; i++) {
      const { id } = this.items[i];
      if (known.byId.has(id) || added.has(id)) return false;
      added.add(id);
    }
    return true;
  }

  // The earlier facts are held only until this list's own are known, so no chain of lists lives on.
  private settle(): void {
    if (this.refsValue && this.nodeIdsValue && this.filesValue && this.duplicatesValue) this.earlier = undefined;
  }
}

// The facts known of each list, whoever worked them out: a list never changes, so its facts are
// the same whichever way they were found.
const factsOfList = new WeakMap<readonly IdAndFile[], ListFacts>();

/** Whether the two lists hold the same ids and files in the same order; unchanged items by identity. */
function sameIdsAndFiles(a: readonly IdAndFile[], b: readonly IdAndFile[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x !== y && (x.id !== y.id || x.file !== y.file)) return false;
  }
  return true;
}

/** Whether `after` is `before` with elements added at its end (the shared ones by identity). */
export function extendsList<T>(before: readonly T[], after: readonly T[]): boolean {
  if (after.length <= before.length) return false;
  for (let i = 0; i < before.length; i++) if (before[i] !== after[i]) return false;
  return true;
}

/**
 * The facts of a list, as known: those an editor's `createListFacts` found for it, else worked
 * out for it alone.
 */
export function listFacts(items: readonly IdAndFile[]): ListFacts {
  let facts = factsOfList.get(items);
  if (!facts) {
    facts = new ListFacts(items);
    factsOfList.set(items, facts);
  }
  return facts;
}

export type FactsOf = (items: readonly IdAndFile[]) => ListFacts;

/**
 * The facts of the lists one editor makes, one after the other: a list with the ids and files of
 * the one asked about before it shares its facts, and one that extends it (a drop) grows them.
 * Each editor has its own, so what one asks about never changes the way another's facts are found.
 */
export function createListFacts(): FactsOf {
  let last: { items: readonly IdAndFile[]; facts: ListFacts } | null = null;
  return (items) => {
    let facts = factsOfList.get(items);
    if (!facts) {
      if (last && sameIdsAndFiles(last.items, items)) facts = last.facts;
      else if (last && extendsList(last.items, items))
        facts = new ListFacts(items, { facts: last.facts, length: last.items.length });
      else facts = new ListFacts(items);
      factsOfList.set(items, facts);
    }
    last = { items, facts };
    return facts;
  };
}

/** `makeItemResolver` over the list's shared facts: no index is built while ids and files stay. */
export function itemResolverFor(items: readonly IdAndFile[]): ItemResolver {
  return makeItemResolver(items, listFacts(items).refs);
}
