// The canvas's arrows, derived from the item list: one per `next` link and one per serial jump.
// No React here; the canvas only draws what these functions return.

import type { Edge } from '@xyflow/react';
import { DEFAULT_IMAGE_TIMEOUT, type Item } from '../../model/types';
import { createListFacts, listFacts, type FactsOf, type ListFacts } from '../../model/listFacts';
import { fileBaseName, lookupRef, type ItemResolver } from '../../model/graph';

export type EdgeKind = 'next' | 'serial';

export interface GradientEdgeData extends Record<string, unknown> {
  kind: EdgeKind;
  startColor: string;
  endColor: string;
  label?: string;
  /** Canvas units along the edge's normal; 0 draws a straight edge. */
  curveOffset: number;
}

export type GradientEdgeRecord = Edge<GradientEdgeData, 'gradient'>;

// Beyond this many changed items, building the edges along the whole list costs no more.
const FEW_CHANGES = 64;

/** Distance between two neighbouring edges of one pair of nodes, in canvas units. */
export const PARALLEL_EDGE_SPACING = 46;

interface EdgeLook {
  startColor: string;
  endColor: string;
  style: { strokeWidth: number; strokeDasharray?: string };
}

// Theme variables, so that edges follow the light or dark scheme.
const looks: Record<EdgeKind, EdgeLook> = {
  next: {
    startColor: 'var(--edge-next-start)',
    endColor: 'var(--edge-next-end)',
    style: { strokeWidth: 1.5 },
  },
  serial: {
    startColor: 'var(--edge-serial-start)',
    endColor: 'var(--edge-serial-end)',
    style: { strokeWidth: 1.5, strokeDasharray: '9 6' },
  },
};

// Shared by every edge of a kind: the canvas collects its markers by identity and by value.
const markers = {
  next: { type: 'arrowclosed', color: looks.next.endColor },
  serial: { type: 'arrowclosed', color: looks.serial.endColor },
} as const satisfies Record<EdgeKind, GradientEdgeRecord['markerEnd']>;

/** Answers the node id of the item a reference leads to. */
function nodeResolver(facts: ListFacts): ItemResolver {
  const { refs, nodeIds } = facts;
  return (ref) => {
    const found = lookupRef(refs, ref);
    return found === null ? null : nodeIds[found];
  };
}

function makeEdge(
  kind: EdgeKind,
  id: string,
  source: string,
  target: string,
  label: string | undefined,
): GradientEdgeRecord {
  const look = looks[kind];
  const data: GradientEdgeData = { kind, startColor: look.startColor, endColor: look.endColor, curveOffset: 0 };
  if (label !== undefined) data.label = label;
  return {
    id,
    source,
    target,
    type: 'gradient',
    style: look.style,
    markerEnd: markers[kind],
    selectable: false,
    focusable: false,
    data,
  };
}

/**
 * One item's edges, straight: its next edge first, then its serial jumps in list order. `source`
 * is the item's node id and `resolve` answers node ids; edge ids are made from the node id, so
 * they stay apart where items share an id.
 */
export function itemEdges(item: Item, resolve: ItemResolver, source: string = item.id): GradientEdgeRecord[] {
  const edges: GradientEdgeRecord[] = [];
  if (item.next) {
    const target = resolve(item.next);
    // A self-`next` loops on one picture: nothing worth an arrow. A self-jump is a real branch.
    if (target !== null && target !== source) {
      const label = item.type === 'image' ? `${String(item.timeout ?? DEFAULT_IMAGE_TIMEOUT)}s` : undefined;
      edges.push(makeEdge('next', `next-${source}`, source, target, label));
    }
  }
  item.serial_triggers.forEach((trigger, index) => {
    const target = resolve(trigger.jump_to);
    if (target !== null) {
      edges.push(makeEdge('serial', `serial-${source}-${index}`, source, target, String(trigger.receive)));
    }
  });
  return edges;
}

/** The offset of edge `index` among `count` edges between one pair of nodes. */
export function parallelOffset(index: number, count: number): number {
  return count === 1 ? 0 : (index - (count - 1) / 2) * PARALLEL_EDGE_SPACING;
}

/**
 * Spreads the edges between each unordered pair of nodes (A → B and B → A together) apart,
 * in the order given. An offset is measured along the edge's own normal, which turns round with
 * its direction: an edge that runs against its group's first edge takes its offset with the sign
 * turned, so that the group's edges bow apart instead of onto one another. Edges whose offset
 * does not change are returned as they are.
 */
export function spreadParallelEdges(edges: readonly GradientEdgeRecord[]): GradientEdgeRecord[] {
  const groups = new Map<string, number[]>();
  edges.forEach((edge, index) => {
    // The first id's length keeps the pair unambiguous whatever characters the ids hold.
    const [a, b] = edge.source < edge.target ? [edge.source, edge.target] : [edge.target, edge.source];
    const key = `${a.length}:${a}${b}`;
    const group = groups.get(key);
    if (group) group.push(index);
    else groups.set(key, [index]);
  });
  const spread = [...edges];
  for (const group of groups.values()) {
    const firstSource = edges[group[0]].source;
    group.forEach((edgeIndex, i) => {
      const edge = edges[edgeIndex];
      const offset = parallelOffset(i, group.length);
      // Not -0: an offset of 0 stays the plain 0 of a straight edge.
      const curveOffset = edge.source === firstSource || offset === 0 ? offset : -offset;
      if (edge.data!.curveOffset !== curveOffset) spread[edgeIndex] = { ...edge, data: { ...edge.data!, curveOffset } };
    });
  }
  return spread;
}

/** Every edge of the items, in document order, spread apart per pair of nodes. */
export function buildEdges(items: readonly Item[]): GradientEdgeRecord[] {
  const facts = listFacts(items);
  const resolve = nodeResolver(facts);
  return spreadParallelEdges(items.flatMap((item, index) => itemEdges(item, resolve, facts.nodeIds[index])));
}

function sameEdge(a: GradientEdgeRecord, b: GradientEdgeRecord): boolean {
  const x = a.data!;
  const y = b.data!;
  return (
    a.id === b.id &&
    a.source === b.source &&
    a.target === b.target &&
    x.kind === y.kind &&
    x.label === y.label &&
    x.curveOffset === y.curveOffset
  );
}

/** Whether one of the item's references (its `next`, a jump) is one of `texts`. */
function refersToAny(item: Item, texts: ReadonlySet<string>): boolean {
  if (item.next && texts.has(item.next)) return true;
  return item.serial_triggers.some((trigger) => texts.has(trigger.jump_to));
}

/** Whether each of the item's references (its `next`, then each jump) resolves as it did. */
function sameTargets(item: Item, targets: readonly (string | null)[], resolve: ItemResolver): boolean {
  let i = 0;
  if (item.next && resolve(item.next) !== targets[i++]) return false;
  for (const trigger of item.serial_triggers) if (resolve(trigger.jump_to) !== targets[i++]) return false;
  return true;
}

function targetsOf(item: Item, resolve: ItemResolver): (string | null)[] {
  const targets = item.next ? [resolve(item.next)] : [];
  for (const trigger of item.serial_triggers) targets.push(resolve(trigger.jump_to));
  return targets;
}

interface OwnEdges {
  /** The item's node id when its edges were built. */
  source: string;
  /** What the item's references resolved to when its edges were built. */
  targets: (string | null)[];
  edges: GradientEdgeRecord[];
  /** The resolver they were last checked against. */
  version: number;
}

/**
 * `buildEdges` for a list that changes one item at a time. An item's own edges are built again
 * only when the item changed (the document replaces changed items) or when one of its references
 * now resolves to another item (a new, removed or renamed item can take a reference over); an
 * edge equal to the last one built is handed back as the same object, so the canvas redraws only
 * the edges that changed. References resolve against the lists' facts (`factsOf`, the editor's),
 * which a drop grows instead of working them out anew.
 */
export function createEdgeBuilder(
  factsOf: FactsOf = createListFacts(),
): (items: readonly Item[]) => GradientEdgeRecord[] {
  // The facts references are resolved against: those of the list last built from.
  let facts: ListFacts | null = null;
  let nodeIds: readonly string[] = [];
  let resolveToNode: ItemResolver = () => null;
  // Raised whenever a reference may resolve otherwise than before; node ids change only then.
  let resolverVersion = 0;
  const perItem = new WeakMap<Item, OwnEdges>();
  let previous = new Map<string, GradientEdgeRecord>();
  let previousResult: GradientEdgeRecord[] = [];
  let lastStraight: GradientEdgeRecord[] = [];
  // The list last built from, and where each of its items' edges begin in the built list.
  let lastItems: readonly Item[] = [];
  let startOf: number[] = [0];

  /**
   * The edges when only a few items changed and each still joins the same nodes by the same
   * edges (a label, a timeout, a volume): the last list with those items' edges put in, found by
   * place instead of walking every item. Null when the change is of another kind.
   */
  const patchFew = (items: readonly Item[]): GradientEdgeRecord[] | null => {
    if (items.length !== lastItems.length) return null;
    const changed: number[] = [];
    for (let i = 0; i < items.length; i++) {
      if (items[i] === lastItems[i]) continue;
      if (changed.length === FEW_CHANGES) return null;
      changed.push(i);
    }
    // Checked for every changed item before anything is changed.
    const replaced: { at: number; edge: GradientEdgeRecord }[] = [];
    for (const i of changed) {
      const own = ownEdges(items[i], nodeIds[i]);
      const from = startOf[i];
      if (own.length !== startOf[i + 1] - from) return null;
      for (let k = 0; k < own.length; k++) {
        const edge = own[k];
        const last = lastStraight[from + k];
        if (edge.id !== last.id || edge.source !== last.source || edge.target !== last.target) return null;
        if (edge !== last) replaced.push({ at: from + k, edge });
      }
    }
    let result = previousResult;
    const straight = replaced.length === 0 ? lastStraight : [...lastStraight];
    for (const { at, edge } of replaced) {
      straight[at] = edge;
      const old = previousResult[at];
      const curveOffset = old.data!.curveOffset;
      const placed = edge.data!.curveOffset === curveOffset ? edge : { ...edge, data: { ...edge.data!, curveOffset } };
      if (sameEdge(old, placed)) continue;
      if (result === previousResult) result = [...previousResult];
      result[at] = placed;
      previous.set(placed.id, placed);
    }
    lastItems = items;
    lastStraight = straight;
    previousResult = result;
    return result;
  };

  const ownEdges = (item: Item, source: string): GradientEdgeRecord[] => {
    const cached = perItem.get(item);
    if (
      cached &&
      cached.source === source &&
      (cached.version === resolverVersion || sameTargets(item, cached.targets, resolveToNode))
    ) {
      cached.version = resolverVersion;
      return cached.edges;
    }
    const edges = itemEdges(item, resolveToNode, source);
    perItem.set(item, { source, targets: targetsOf(item, resolveToNode), edges, version: resolverVersion });
    return edges;
  };

  /**
   * The texts that the items from `from` on answer and that nothing answered before, or null
   * when the items before them are not those last built from, or their node ids changed (an id
   * an earlier item bears, or one equal to a node id made for a shared id).
   */
  const textsTakenOver = (before: ListFacts, after: ListFacts, items: readonly Item[]): Set<string> | null => {
    const from = lastItems.length;
    if (items.length <= from) return null;
    for (let i = 0; i < from; i++) {
      const x = items[i];
      const y = lastItems[i];
      if (x !== y && (x.id !== y.id || x.file !== y.file)) return null;
    }
    const beforeIds = before.nodeIds;
    const afterIds = after.nodeIds;
    if (beforeIds !== afterIds) for (let i = 0; i < from; i++) if (beforeIds[i] !== afterIds[i]) return null;
    const { byId, byBaseName } = before.refs;
    const texts = new Set<string>();
    for (let i = from; i < items.length; i++) {
      const { id, file } = items[i];
      texts.add(id);
      const base = fileBaseName(file);
      if (!byId.has(base) && !byBaseName.has(base)) texts.add(base);
    }
    return texts;
  };

  return (items) => {
    const now = factsOf(items);
    // Ids and files as they were (facts shared with the last list): references resolve as they did.
    if (now === facts && lastItems.length > 0) {
      const patched = patchFew(items);
      if (patched) return patched;
    }
    if (now !== facts) {
      // Items added at the end (a drop) leave every other node id as it is, and can only take
      // over references that name one of their ids or file names which nothing answered before:
      // only the items holding such a reference are looked at again.
      const taken = facts === null ? null : textsTakenOver(facts, now, items);
      facts = now;
      nodeIds = now.nodeIds;
      resolveToNode = nodeResolver(now);
      if (taken === null) resolverVersion++;
      else {
        let sameBefore = true;
        for (let i = 0; i < lastItems.length; i++) {
          if (items[i] !== lastItems[i]) sameBefore = false;
          if (refersToAny(items[i], taken)) {
            perItem.delete(items[i]);
            sameBefore = false;
          }
        }
        // The items before the added ones are those last built from, and none of their references
        // can lead to an added item: their edges stand. Added items with no edge of their own (a
        // drop) then change nothing, and the last list comes back.
        const from = lastItems.length;
        if (sameBefore && items.every((item, i) => i < from || ownEdges(item, nodeIds[i]).length === 0)) {
          lastItems = items;
          for (let i = from; i < items.length; i++) startOf.push(lastStraight.length);
          return previousResult;
        }
      }
    }
    lastItems = items;
    const straight: GradientEdgeRecord[] = [];
    startOf = [0];
    items.forEach((item, i) => {
      for (const edge of ownEdges(item, nodeIds[i])) straight.push(edge);
      startOf.push(straight.length);
    });
    lastStraight = straight;
    const built = spreadParallelEdges(straight);
    const next = new Map<string, GradientEdgeRecord>();
    let unchanged = built.length === previousResult.length;
    const result = built.map((edge, i) => {
      const old = previous.get(edge.id);
      const kept = old && sameEdge(old, edge) ? old : edge;
      next.set(kept.id, kept);
      if (unchanged && previousResult[i] !== kept) unchanged = false;
      return kept;
    });
    previous = next;
    if (unchanged) return previousResult;
    previousResult = result;
    return result;
  };
}
