// The canvas's arrows, derived from the item list: one per `next` link and one per serial jump.
// No React here; the canvas only draws what these functions return.

import type { Edge } from '@xyflow/react';
import type { Item } from '../shell/types';
import { fileBaseName } from './graph';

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

/** Distance between two neighbouring edges of one pair of nodes, in canvas units. */
export const PARALLEL_EDGE_SPACING = 46;

/** The timeout an image shows for when its item names none, in seconds. */
const DEFAULT_IMAGE_TIMEOUT = 5;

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

export type ItemResolver = (ref: string) => string | null;

/**
 * `resolveItemRef` over a fixed item list, answering in constant time: an id match anywhere in
 * the list wins over a file base-name match, and the first item of each kind wins.
 */
export function makeItemResolver(items: readonly Pick<Item, 'id' | 'file'>[]): ItemResolver {
  const byId = new Map<string, string>();
  const byBaseName = new Map<string, string>();
  for (const item of items) {
    if (!byId.has(item.id)) byId.set(item.id, item.id);
    const base = fileBaseName(item.file);
    if (!byBaseName.has(base)) byBaseName.set(base, item.id);
  }
  return (ref) => byId.get(ref) ?? byBaseName.get(ref) ?? null;
}

function makeEdge(kind: EdgeKind, id: string, source: string, target: string, label: string | undefined): GradientEdgeRecord {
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

/** One item's edges, straight: its next edge first, then its serial jumps in list order. */
export function itemEdges(item: Item, resolve: ItemResolver): GradientEdgeRecord[] {
  const edges: GradientEdgeRecord[] = [];
  if (item.next) {
    const target = resolve(item.next);
    // A self-`next` loops on one picture: nothing worth an arrow. A self-jump is a real branch.
    if (target !== null && target !== item.id) {
      const label = item.type === 'image' ? `${String(item.timeout ?? DEFAULT_IMAGE_TIMEOUT)}s` : undefined;
      edges.push(makeEdge('next', `next-${item.id}`, item.id, target, label));
    }
  }
  item.serial_triggers.forEach((trigger, index) => {
    const target = resolve(trigger.jump_to);
    if (target !== null) {
      edges.push(makeEdge('serial', `serial-${item.id}-${index}`, item.id, target, String(trigger.receive)));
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
 * in the order given. Edges whose offset does not change are returned as they are.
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
    group.forEach((edgeIndex, i) => {
      const edge = edges[edgeIndex];
      const curveOffset = parallelOffset(i, group.length);
      if (edge.data!.curveOffset !== curveOffset) spread[edgeIndex] = { ...edge, data: { ...edge.data!, curveOffset } };
    });
  }
  return spread;
}

/** Every edge of the items, in document order, spread apart per pair of nodes. */
export function buildEdges(items: readonly Item[]): GradientEdgeRecord[] {
  const resolve = makeItemResolver(items);
  return spreadParallelEdges(items.flatMap((item) => itemEdges(item, resolve)));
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

/** The references an item's edges depend on: its `next`, then each serial jump's target. */
function itemRefs(item: Item): string[] {
  const refs = item.next ? [item.next] : [];
  for (const trigger of item.serial_triggers) refs.push(trigger.jump_to);
  return refs;
}

interface OwnEdges {
  /** What each of `itemRefs` resolved to when the edges were built. */
  targets: (string | null)[];
  edges: GradientEdgeRecord[];
}

/**
 * `buildEdges` for a list that changes one item at a time. An item's own edges are built again
 * only when the item changed (the document replaces changed items) or when one of its references
 * now resolves to another item (a new, removed or renamed item can take a reference over); an
 * edge equal to the last one built is handed back as the same object, so the canvas redraws only
 * the edges that changed.
 */
export function createEdgeBuilder(): (items: readonly Item[]) => GradientEdgeRecord[] {
  let refKeys: { ids: string[]; files: string[] } = { ids: [], files: [] };
  let resolve: ItemResolver = () => null;
  // Whether the resolver changed since an item's edges were built: its targets are then checked.
  let resolverVersion = 0;
  const perItem = new WeakMap<Item, OwnEdges & { version: number }>();
  let previous = new Map<string, GradientEdgeRecord>();
  let previousResult: GradientEdgeRecord[] = [];

  const ownEdges = (item: Item): GradientEdgeRecord[] => {
    const cached = perItem.get(item);
    if (cached && cached.version === resolverVersion) return cached.edges;
    const refs = itemRefs(item);
    const targets = refs.map(resolve);
    if (cached && targets.every((target, i) => target === cached.targets[i])) {
      cached.version = resolverVersion;
      return cached.edges;
    }
    const edges = itemEdges(item, resolve);
    perItem.set(item, { targets, edges, version: resolverVersion });
    return edges;
  };

  return (items) => {
    const sameRefs =
      items.length === refKeys.ids.length &&
      items.every((item, i) => item.id === refKeys.ids[i] && item.file === refKeys.files[i]);
    if (!sameRefs) {
      refKeys = { ids: items.map((item) => item.id), files: items.map((item) => item.file) };
      resolve = makeItemResolver(items);
      resolverVersion++;
    }
    const straight: GradientEdgeRecord[] = [];
    for (const item of items) {
      for (const edge of ownEdges(item)) straight.push(edge);
    }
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
