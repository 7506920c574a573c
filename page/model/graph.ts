// How items refer to each other, how they are ordered and where they first appear. Pure
// functions of the item list: no React, no state.

import type { Item, Point } from './types';
import type { GrowableLookup } from './growingMap';

/**
 * Item id → top-left corner of its node. A Map rather than a plain object, because ids are the
 * user's own texts and one such as "__proto__" must be an ordinary key.
 */
export type PositionsMap = Map<string, Point>;

type ItemLinks = Pick<Item, 'id' | 'file' | 'next' | 'serial_triggers'>;

/**
 * The name a reference gives a file by, taken as the backend takes it when it checks play_start
 * on saving: the part after the last "/", a trailing "/" ignored, or the whole path when that part
 * is empty, "." or "..". A backslash is an ordinary character of a name. One rule for the checks
 * and the canvas alike, so an arrow is drawn exactly where a save would find the item.
 */
export function fileBaseName(path: string): string {
  // Called for every item on every edit of a large show: no split into pieces.
  let end = path.length;
  while (end > 0 && path.charCodeAt(end - 1) === 0x2f) end--;
  const last = path.slice(path.lastIndexOf('/', end - 1) + 1, end);
  return last === '' || last === '.' || last === '..' ? path : last;
}

/** The id an item reference names, or null; what a reference resolves to is answered here. */
export type ItemResolver = (ref: string) => string | null;

/**
 * What references resolve against: the index of the first item of each id and of each file base
 * name. An id match anywhere in the list wins over a file base-name match.
 */
export interface RefIndex {
  byId: GrowableLookup<string, number>;
  byBaseName: GrowableLookup<string, number>;
}

/** Adds items that come after those already indexed; the first item of each kind keeps winning. */
export function indexItemRefs(index: RefIndex, items: readonly Pick<Item, 'id' | 'file'>[], from = 0): void {
  for (let i = from; i < items.length; i++) {
    const { id, file } = items[i];
    if (!index.byId.has(id)) index.byId.set(id, i);
    const base = fileBaseName(file);
    if (!index.byBaseName.has(base)) index.byBaseName.set(base, i);
  }
}

export function refIndexOf(items: readonly Pick<Item, 'id' | 'file'>[]): RefIndex {
  const index: RefIndex = { byId: new Map(), byBaseName: new Map() };
  indexItemRefs(index, items);
  return index;
}

/** The index of the item a reference names, or null. */
export function lookupRef({ byId, byBaseName }: RefIndex, ref: string): number | null {
  return byId.get(ref) ?? byBaseName.get(ref) ?? null;
}

/**
 * `resolveItemRef` over a fixed item list, each answer in constant time: against `index`, the
 * list's own (`refIndexOf`) unless one known for it is given. Every reference resolves this way.
 */
export function makeItemResolver(
  items: readonly Pick<Item, 'id' | 'file'>[],
  index: RefIndex = refIndexOf(items),
): ItemResolver {
  return (ref) => {
    const found = lookupRef(index, ref);
    return found === null ? null : items[found].id;
  };
}

/** The id an item reference names: an id match anywhere wins over a file base-name match. */
export function resolveItemRef(items: readonly Pick<Item, 'id' | 'file'>[], ref: string): string | null {
  return makeItemResolver(items)(ref);
}

/** `wanted`, or `wanted` with "(2)", "(3)", … appended: the first that is not in use. */
export function uniqueId(used: Pick<ReadonlySet<string>, 'has'>, wanted: string): string {
  if (!used.has(wanted)) return wanted;
  for (let n = 2; ; n++) {
    const candidate = `${wanted}(${n})`;
    if (!used.has(candidate)) return candidate;
  }
}

/**
 * The play chain from `playStart` (following `next`, else the first serial trigger's target)
 * until a dead end or an id already listed: for each place, the index of the item it visits.
 */
function playChain(items: readonly ItemLinks[], playStart: string): number[] {
  // Where ids are shared, the chain follows the last item that bears the id.
  const byId = new Map<string, number>();
  items.forEach((item, index) => byId.set(item.id, index));

  // Resolved against one index: a long chain would otherwise scan the list at every step.
  const resolve = makeItemResolver(items);
  const chain: number[] = [];
  const visited = new Set<string>();
  let current = resolve(playStart);
  while (current !== null && !visited.has(current)) {
    visited.add(current);
    const index = byId.get(current)!;
    chain.push(index);
    const item = items[index];
    let following = item.next ? resolve(item.next) : null;
    if (following === null && item.serial_triggers.length > 0) {
      following = resolve(item.serial_triggers[0].jump_to);
    }
    current = following;
  }
  return chain;
}

/**
 * The play chain from `playStart` (following `next`, else the first serial trigger's target)
 * until a dead end or an id already listed, then every item not on the chain in document order.
 */
export function orderItems(items: readonly ItemLinks[], playStart: string): string[] {
  const order = playChain(items, playStart).map((index) => items[index].id);
  const visited = new Set(order);
  for (const item of items) {
    if (!visited.has(item.id)) order.push(item.id);
  }
  return order;
}

/**
 * Every item exactly once, as indices into `items`: the places of the play chain (each taken by
 * the item the chain visits there), then every other item in document order. Unlike the ids of
 * `orderItems`, this keeps apart the items that share an id.
 */
export function orderItemIndices(items: readonly ItemLinks[], playStart: string): number[] {
  const order = playChain(items, playStart);
  const onChain = new Set(order);
  items.forEach((_item, index) => {
    if (!onChain.has(index)) order.push(index);
  });
  return order;
}

/**
 * Whether the text in this place is a link at all: a blank play_start is no start (the check says
 * it is not set) and an empty `next` no successor; a jump's target is followed whatever it is.
 */
export function isLink(text: string, kind: 'play_start' | 'next' | 'jump_to'): boolean {
  if (kind === 'play_start') return text.trim() !== '';
  return kind === 'jump_to' || text !== '';
}

/** The texts of every link of the document: play_start, each `next` and each jump's target. */
export function referenceTexts(playStart: string, items: readonly ItemLinks[]): Set<string> {
  const texts = new Set<string>();
  if (isLink(playStart, 'play_start')) texts.add(playStart);
  for (const item of items) {
    if (item.next) texts.add(item.next);
    for (const trigger of item.serial_triggers) texts.add(trigger.jump_to);
  }
  return texts;
}

/**
 * The order items are saved in: that of `orderItemIndices`, except that no item comes before the
 * one a reference leads to among the items it could also answer. A reference leads to the first
 * item that bears its id, else the first whose file has its name; the play chain may visit a later
 * one of them first, and the saved file, read back, would then send the reference there. Such an
 * item waits until the one the reference leads to has been placed; every other item keeps its
 * place, so a show without such ties keeps the play order, and a saved show, opened and saved
 * again, keeps its order.
 */
export function saveOrder(items: readonly ItemLinks[], playStart: string): number[] {
  const order = orderItemIndices(items, playStart);
  const texts = referenceTexts(playStart, items);
  const { byId, byBaseName } = refIndexOf(items);
  // For each item the reference leads to: the items that must come after it.
  const followers = new Map<number, number[]>();
  const waitsFor = new Array<number>(items.length).fill(0);
  const mustFollow = (first: number | undefined, index: number) => {
    if (first === undefined || first === index) return;
    const list = followers.get(first);
    if (list) list.push(index);
    else followers.set(first, [index]);
    waitsFor[index]++;
  };
  items.forEach((item, index) => {
    if (texts.has(item.id)) mustFollow(byId.get(item.id), index);
    const base = fileBaseName(item.file);
    // A text that some id answers never reaches a file.
    if (texts.has(base) && !byId.has(base)) mustFollow(byBaseName.get(base), index);
  });
  if (followers.size === 0) return order;

  // Placed in the play order as far as they may be; an item that had to wait comes as soon as it
  // may, the earliest in the play order first.
  const placeInOrder = new Array<number>(items.length);
  order.forEach((index, place) => (placeInOrder[index] = place));
  const waiting = new Set<number>();
  const ready = new MinHeap();
  const result: number[] = [];
  const place = (index: number) => {
    result.push(index);
    for (const follower of followers.get(index) ?? []) {
      if (--waitsFor[follower] === 0 && waiting.has(follower)) ready.push(placeInOrder[follower]);
    }
  };
  for (const index of order) {
    if (waitsFor[index] > 0) {
      waiting.add(index);
      continue;
    }
    place(index);
    while (ready.size > 0) place(order[ready.pop()]);
  }
  return result;
}

/** The smallest number first. */
class MinHeap {
  private readonly values: number[] = [];

  get size(): number {
    return this.values.length;
  }

  push(value: number): void {
    const values = this.values;
    let i = values.push(value) - 1;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (values[parent] <= value) break;
      values[i] = values[parent];
      i = parent;
    }
    values[i] = value;
  }

  pop(): number {
    const values = this.values;
    const top = values[0];
    const last = values.pop()!;
    if (values.length > 0) {
      let i = 0;
      for (;;) {
        const left = 2 * i + 1;
        if (left >= values.length) break;
        const child = left + 1 < values.length && values[left + 1] < values[left] ? left + 1 : left;
        if (values[child] >= last) break;
        values[i] = values[child];
        i = child;
      }
      values[i] = last;
    }
    return top;
  }
}

/** Place `i` of `n` on a circle, starting at the top and running clockwise on screen. */
export function circlePosition(i: number, n: number): Point {
  if (n <= 1) return { x: 0, y: 0 };
  const radius = Math.max(180, 30 * n);
  const angle = (i / n) * 2 * Math.PI - Math.PI / 2;
  return { x: radius + radius * Math.cos(angle), y: radius + radius * Math.sin(angle) };
}

/** Initial node positions: the items of `orderItems` around one circle, the start at the top. */
export function circleLayout(items: readonly ItemLinks[], playStart: string): PositionsMap {
  const order = orderItems(items, playStart);
  const positions: PositionsMap = new Map();
  order.forEach((id, i) => positions.set(id, circlePosition(i, order.length)));
  return positions;
}

/** Initial node positions per item (by index), each item at a place of its own on the circle. */
export function itemLayout(items: readonly ItemLinks[], playStart: string): Point[] {
  const order = orderItemIndices(items, playStart);
  const positions: Point[] = new Array<Point>(items.length);
  order.forEach((index, i) => (positions[index] = circlePosition(i, order.length)));
  return positions;
}

/**
 * The canvas's id for each item's node: the item's own id where no other item bears it. Items
 * that share an id each get a node id of their own, made unique against every item id and every
 * other node id, so their nodes, edges and gradients stay apart.
 */
export function nodeIdsOf(items: readonly Pick<Item, 'id'>[]): string[] {
  const bearers = new Map<string, number>();
  for (const item of items) bearers.set(item.id, (bearers.get(item.id) ?? 0) + 1);
  if (bearers.size === items.length) return items.map((item) => item.id);
  const taken = new Set(bearers.keys());
  const rank = new Map<string, number>();
  return items.map((item) => {
    if (bearers.get(item.id) === 1) return item.id;
    const n = (rank.get(item.id) ?? 0) + 1;
    rank.set(item.id, n);
    const nodeId = uniqueId(taken, `${item.id}#${n}`);
    taken.add(nodeId);
    return nodeId;
  });
}
