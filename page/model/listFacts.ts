// What the editor derives from an item list that only the items' ids and files decide: how
// references resolve, the canvas's node ids, the files placed, the ids borne twice. Every edit
// makes a new list, and most edits change neither an id nor a file; those lists share the facts of
// the list before them, so a large show is not walked with hashing and allocation per keystroke.

import { lookupRef, nodeIdsOf, refIndexOf, type ItemResolver, type RefIndex } from './graph';
import type { Item } from './types';

type IdAndFile = Pick<Item, 'id' | 'file'>;

/** Facts of one arrangement of ids and files; each is worked out when first asked for. */
export class ListFacts {
  private refsValue?: RefIndex;
  private nodeIdsValue?: readonly string[];
  private filesValue?: ReadonlySet<string>;
  private duplicatesValue?: readonly string[];
  private nodeIndexValue?: ReadonlyMap<string, number>;

  constructor(private readonly items: readonly IdAndFile[]) {}

  /** The index references resolve against (`refIndexOf`). */
  get refs(): RefIndex {
    return (this.refsValue ??= refIndexOf(this.items));
  }

  /** The canvas's id for each item's node (`nodeIdsOf`). */
  get nodeIds(): readonly string[] {
    return (this.nodeIdsValue ??= nodeIdsOf(this.items));
  }

  /** Every item's file. */
  get files(): ReadonlySet<string> {
    return (this.filesValue ??= new Set(this.items.map((item) => item.file)));
  }

  /** Node id → the index of its item. */
  get nodeIndex(): ReadonlyMap<string, number> {
    return (this.nodeIndexValue ??= new Map(this.nodeIds.map((id, index) => [id, index])));
  }

  /** The ids borne by more than one item, in the order of each one's second bearer. */
  get duplicateIds(): readonly string[] {
    if (!this.duplicatesValue) {
      const seen = new Set<string>();
      const duplicates = new Set<string>();
      for (const { id } of this.items) {
        if (seen.has(id)) duplicates.add(id);
        seen.add(id);
      }
      this.duplicatesValue = [...duplicates];
    }
    return this.duplicatesValue;
  }
}

const factsOfList = new WeakMap<readonly IdAndFile[], ListFacts>();
// The newest list asked about, the one the next list is most likely an edit of.
let last: { items: readonly IdAndFile[]; facts: ListFacts } | null = null;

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

/** The facts of a list: those of the last list asked about when its ids and files are the same. */
export function listFacts(items: readonly IdAndFile[]): ListFacts {
  let facts = factsOfList.get(items);
  if (!facts) {
    facts = last && sameIdsAndFiles(last.items, items) ? last.facts : new ListFacts(items);
    factsOfList.set(items, facts);
    last = { items, facts };
  }
  return facts;
}

/** `makeItemResolver` over the list's shared facts: no index is built while ids and files stay. */
export function itemResolverFor(items: readonly IdAndFile[]): ItemResolver {
  const refs = listFacts(items).refs;
  return (ref) => {
    const found = lookupRef(refs, ref);
    return found === null ? null : items[found].id;
  };
}
