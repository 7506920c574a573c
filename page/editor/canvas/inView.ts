// Which nodes and edges the canvas library is given. It walks every node and edge it holds on
// every change of its store (each drag step, each frame of a pan, each edit), so it is given only
// the elements in an area around the view: what it would draw, and a margin. No React here.

import type { ReactFlowState, Rect } from '@xyflow/react';
import { extendsList } from '../../model/listFacts';
import type { Point } from '../../model/types';
import { curveControl } from './edgeGeometry';
import type { ItemNode } from './nodes';
import type { GradientEdgeRecord } from './edges';

/** The view's place in canvas units, from the library's transform ([x, y, zoom]) and its size. */
export function viewRect(transform: readonly [number, number, number], width: number, height: number): Rect {
  const [x, y, zoom] = transform;
  return { x: -x / zoom, y: -y / zoom, width: width / zoom, height: height / zoom };
}

// Zoom steps of the area: between two steps the area keeps its size.
const ZOOM_STEP = 1.25;

/**
 * The area whose elements the library is given: the view with at least half a view on every
 * side, snapped to a grid of half views, so that panning changes it only every half view and
 * zooming only every step of 1.25. Null while the view has no size yet: then it is given
 * everything.
 */
export function areaAroundView(
  transform: readonly [number, number, number],
  width: number,
  height: number,
): Rect | null {
  const zoom = transform[2];
  if (!(width > 0 && height > 0 && zoom > 0)) return null;
  // The step at or below the zoom: a view at that zoom is at least as large as the real one.
  const stepped = ZOOM_STEP ** Math.floor(Math.log(zoom) / Math.log(ZOOM_STEP) + 1e-9);
  const view = viewRect(transform, width, height);
  const spanX = width / stepped;
  const spanY = height / stepped;
  const cellX = spanX / 2;
  const cellY = spanY / 2;
  const x = Math.floor((view.x - cellX) / cellX) * cellX;
  const y = Math.floor((view.y - cellY) / cellY) * cellY;
  return { x, y, width: spanX * 2.5, height: spanY * 2.5 };
}

/** The area around the view of the canvas library's state. */
export const areaAroundViewOf = (state: ReactFlowState): Rect | null =>
  areaAroundView(state.transform, state.width, state.height);

export function sameArea(a: Rect | null, b: Rect | null): boolean {
  if (a === null || b === null) return a === b;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function nodeBox(node: ItemNode): Box {
  const { x, y } = node.position;
  return {
    left: x,
    top: y,
    right: x + (node.measured?.width ?? node.width ?? 0),
    bottom: y + (node.measured?.height ?? node.height ?? 0),
  };
}

// Touching counts: the library draws what overlaps its view, and this errs on the side of more.
function meets(box: Box, area: Rect): boolean {
  return (
    box.right >= area.x && box.left <= area.x + area.width && box.bottom >= area.y && box.top <= area.y + area.height
  );
}

export interface ElementsInArea {
  nodes: ItemNode[];
  edges: GradientEdgeRecord[];
}

function jointBox(a: Box, b: Box): Box {
  return {
    left: Math.min(a.left, b.left),
    top: Math.min(a.top, b.top),
    right: Math.max(a.right, b.right),
    bottom: Math.max(a.bottom, b.bottom),
  };
}

// How far from its course an edge's drawing reaches (stroke, arrow head, label), in canvas units.
// The area already reaches half a view beyond the view, so this only needs to err on the side of
// more.
const EDGE_REACH = 100;

/** The stretch of the axis that the points, projected on it, cover: [lowest, highest]. */
function span(axisX: number, axisY: number, points: readonly Point[]): [number, number] {
  let low = Infinity;
  let high = -Infinity;
  for (const p of points) {
    const v = p.x * axisX + p.y * axisY;
    low = Math.min(low, v);
    high = Math.max(high, v);
  }
  return [low, high];
}

/** Whether the points and the corners, projected on the axis, fall on two separate stretches. */
function apart(axisX: number, axisY: number, points: readonly Point[], corners: readonly Point[]): boolean {
  if (axisX === 0 && axisY === 0) return false;
  const [lowP, highP] = span(axisX, axisY, points);
  const [lowC, highC] = span(axisX, axisY, corners);
  return highP < lowC || highC < lowP;
}

/**
 * Whether an edge's drawing can reach into the area. The edge runs from the bottom middle of its
 * source's box to the top middle of its target's as a quadratic curve, which never leaves the
 * triangle of its ends and its control point: that triangle is tested against the area widened by
 * `EDGE_REACH`, by separating axes. A long edge whose nodes' joint box holds the area mostly
 * passes beside it, and the canvas library would still build and draw it.
 */
function edgeMeetsArea(source: Box, target: Box, curveOffset: number, area: Rect): boolean {
  if (!meets(jointBox(source, target), area)) {
    // A curved edge can bulge out of its nodes' box; a straight one never does.
    if (curveOffset === 0) return false;
  }
  const start = { x: (source.left + source.right) / 2, y: source.bottom };
  const end = { x: (target.left + target.right) / 2, y: target.top };
  const control = curveControl(start, end, curveOffset);
  const triangle = [start, control, end];
  const left = area.x - EDGE_REACH;
  const top = area.y - EDGE_REACH;
  const right = area.x + area.width + EDGE_REACH;
  const bottom = area.y + area.height + EDGE_REACH;
  const corners = [
    { x: left, y: top },
    { x: right, y: top },
    { x: right, y: bottom },
    { x: left, y: bottom },
  ];
  if (apart(1, 0, triangle, corners) || apart(0, 1, triangle, corners)) return false;
  for (let i = 0; i < 3; i++) {
    const a = triangle[i];
    const b = triangle[(i + 1) % 3];
    if (apart(a.y - b.y, b.x - a.x, triangle, corners)) return false;
  }
  return true;
}

/**
 * The nodes and edges in an area: every edge whose drawing can reach into it (`edgeMeetsArea`),
 * every node that meets it, and the nodes at the ends of those edges, which the library needs to
 * place them. Document order is kept, so the
 * drawn elements come in the same order as when the library is given everything.
 */
export function elementsInArea(
  nodes: readonly ItemNode[],
  edges: readonly GradientEdgeRecord[],
  area: Rect | null,
): ElementsInArea {
  if (area === null) return { nodes: [...nodes], edges: [...edges] };
  const boxes = new Map<string, Box>();
  const wanted = new Set<string>();
  for (const node of nodes) {
    const box = nodeBox(node);
    boxes.set(node.id, box);
    if (meets(box, area)) wanted.add(node.id);
  }
  const areaEdges: GradientEdgeRecord[] = [];
  for (const edge of edges) {
    const source = boxes.get(edge.source);
    const target = boxes.get(edge.target);
    if (!source || !target || !edgeMeetsArea(source, target, edge.data?.curveOffset ?? 0, area)) continue;
    areaEdges.push(edge);
    wanted.add(edge.source);
    wanted.add(edge.target);
  }
  return { nodes: nodes.filter((node) => wanted.has(node.id)), edges: areaEdges };
}

function sameOrNew<T>(before: T[] | undefined, after: T[]): T[] {
  return before !== undefined && before.length === after.length && before.every((x, i) => x === after[i])
    ? before
    : after;
}

// Beyond this many changed nodes or edges, working the elements out afresh costs no more.
const FEW = 64;

/** The indices at which two lists of one length hold different objects; null when there are many. */
function changedAt<T>(before: readonly T[], after: readonly T[]): number[] | null {
  const changed: number[] = [];
  for (let i = 0; i < after.length; i++) {
    if (before[i] !== after[i]) {
      if (changed.length === FEW) return null;
      changed.push(i);
    }
  }
  return changed;
}

/**
 * `elementsInArea` for a canvas that changes a little at a time: one node dragged a step, one edge
 * relabelled. While the area and the node ids stay, only the changed nodes and the edges at
 * them are looked at again; anything else is worked out afresh.
 */
export function createElementsInArea(): typeof elementsInArea {
  let lastNodes: readonly ItemNode[] = [];
  let lastEdges: readonly GradientEdgeRecord[] = [];
  let lastArea: Rect | null = null;
  let lastResult: ElementsInArea | null = null;
  // By node index: its box, whether it meets the area, how many edges in the area end at it.
  let boxes: Box[] = [];
  let inArea: boolean[] = [];
  let edgeEnds: number[] = [];
  // By edge index: its two node indices (−1 when a node is missing), whether it is in the area.
  let sources: number[] = [];
  let targets: number[] = [];
  let edgeIn: boolean[] = [];
  // Node index → the indices of the edges that start or end there.
  let edgesAt: number[][] = [];

  // By edge index: its curve's offset, which moves its course.
  let offsets: number[] = [];

  const edgeMeets = (j: number, area: Rect): boolean => {
    const s = sources[j];
    const t = targets[j];
    return s >= 0 && t >= 0 && edgeMeetsArea(boxes[s], boxes[t], offsets[j], area);
  };

  const setEdge = (j: number, inside: boolean) => {
    if (edgeIn[j] === inside) return;
    edgeIn[j] = inside;
    const step = inside ? 1 : -1;
    edgeEnds[sources[j]] += step;
    edgeEnds[targets[j]] += step;
  };

  const fresh = (nodes: readonly ItemNode[], edges: readonly GradientEdgeRecord[], area: Rect) => {
    const indexOf = new Map<string, number>();
    boxes = nodes.map((node, i) => {
      indexOf.set(node.id, i);
      return nodeBox(node);
    });
    inArea = boxes.map((box) => meets(box, area));
    edgeEnds = new Array<number>(nodes.length).fill(0);
    edgesAt = nodes.map(() => []);
    sources = edges.map((edge) => indexOf.get(edge.source) ?? -1);
    targets = edges.map((edge) => indexOf.get(edge.target) ?? -1);
    offsets = edges.map((edge) => edge.data?.curveOffset ?? 0);
    edgeIn = edges.map(() => false);
    edges.forEach((_edge, j) => {
      if (sources[j] >= 0 && targets[j] >= 0) {
        edgesAt[sources[j]].push(j);
        if (targets[j] !== sources[j]) edgesAt[targets[j]].push(j);
      }
      setEdge(j, edgeMeets(j, area));
    });
  };

  /** Whether the changes could be taken in one by one; false leaves the state to be made afresh. */
  const patch = (nodes: readonly ItemNode[], edges: readonly GradientEdgeRecord[], area: Rect): boolean => {
    if (lastResult === null || !sameArea(area, lastArea)) return false;
    if (edges.length !== lastEdges.length) return false;
    if (edges === lastEdges && extendsList(lastNodes, nodes)) {
      // Nodes added at the end with no edge yet (a drop): the others are as they were.
      for (let i = lastNodes.length; i < nodes.length; i++) {
        boxes.push(nodeBox(nodes[i]));
        inArea.push(meets(boxes[i], area));
        edgeEnds.push(0);
        edgesAt.push([]);
      }
      return true;
    }
    if (nodes.length !== lastNodes.length) return false;
    const changedNodes = changedAt(lastNodes, nodes);
    const changedEdges = changedAt(lastEdges, edges);
    if (changedNodes === null || changedEdges === null) return false;
    for (const i of changedNodes) if (nodes[i].id !== lastNodes[i].id) return false;
    for (const j of changedEdges) {
      if (edges[j].source !== lastEdges[j].source || edges[j].target !== lastEdges[j].target) return false;
    }
    for (const i of changedNodes) {
      boxes[i] = nodeBox(nodes[i]);
      inArea[i] = meets(boxes[i], area);
      for (const j of edgesAt[i]) setEdge(j, edgeMeets(j, area));
    }
    // A relabelled edge may also have been curved another way.
    for (const j of changedEdges) {
      offsets[j] = edges[j].data?.curveOffset ?? 0;
      setEdge(j, edgeMeets(j, area));
    }
    return true;
  };

  return (nodes, edges, area) => {
    if (area === null) {
      lastResult = null;
      return elementsInArea(nodes, edges, area);
    }
    if (!patch(nodes, edges, area)) fresh(nodes, edges, area);
    // The same lists as last time when they hold the same elements: the library then takes
    // nothing in again.
    const result: ElementsInArea = {
      nodes: sameOrNew(
        lastResult?.nodes,
        nodes.filter((_node, i) => inArea[i] || edgeEnds[i] > 0),
      ),
      edges: sameOrNew(
        lastResult?.edges,
        edges.filter((_edge, j) => edgeIn[j]),
      ),
    };
    lastNodes = nodes;
    lastEdges = edges;
    lastArea = area;
    lastResult = result;
    return result;
  };
}
