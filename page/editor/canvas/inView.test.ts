import { describe, expect, it } from 'vitest';
import type { Rect } from '@xyflow/react';
import { areaAroundView, createElementsInArea, elementsInArea, viewRect } from './inView';
import { NODE_HEIGHT, NODE_WIDTH, type ItemNode } from './nodes';
import type { GradientEdgeRecord } from './edges';

const node = (id: string, x: number, y: number): ItemNode => ({
  id,
  type: 'playlistItem',
  position: { x, y },
  data: {
    label: id,
    itemType: 'video',
    mediaSrc: '',
    isPlayStart: false,
    isReversePaired: false,
    isSelected: false,
    isPlaying: false,
  },
  measured: { width: NODE_WIDTH, height: NODE_HEIGHT },
});
const edge = (source: string, target: string, curveOffset = 0): GradientEdgeRecord => ({
  id: `next-${source}-${target}`,
  source,
  target,
  type: 'gradient',
  data: { kind: 'next', startColor: '', endColor: '', curveOffset },
});

describe('areaAroundView', () => {
  it.each<[string, [number, number, number]]>([
    ['at zoom 1', [0, 0, 1]],
    ['panned', [-12345, 678, 1]],
    ['zoomed out', [400, -900, 0.5]],
    ['zoomed in between steps', [-50, -50, 1.7]],
  ])('holds the view with half a view around it, %s', (_name, transform) => {
    const view = viewRect(transform, 800, 600);
    const area = areaAroundView(transform, 800, 600)!;
    expect(area.x).toBeLessThanOrEqual(view.x - view.width / 2);
    expect(area.y).toBeLessThanOrEqual(view.y - view.height / 2);
    expect(area.x + area.width).toBeGreaterThanOrEqual(view.x + view.width * 1.5);
    expect(area.y + area.height).toBeGreaterThanOrEqual(view.y + view.height * 1.5);
  });

  it('stays the same over small pans, and is unknown while the view has no size', () => {
    expect(areaAroundView([-10, -10, 1], 800, 600)).toEqual(areaAroundView([-30, -25, 1], 800, 600));
    expect(areaAroundView([0, 0, 1], 0, 600)).toBeNull();
  });
});

describe('elementsInArea', () => {
  const square: Rect = { x: 0, y: 0, width: 1000, height: 1000 };

  it('are the nodes that meet the area and the edges whose nodes’ box does, with their ends', () => {
    const nodes = [
      node('in', 100, 100),
      node('far', 5000, 100),
      node('farther', 9000, 9000),
      node('across', -3000, 400),
    ];
    const edges = [edge('in', 'far'), edge('far', 'farther'), edge('across', 'far')];
    expect(elementsInArea(nodes, edges, square)).toEqual({
      nodes: [nodes[0], nodes[1], nodes[3]],
      edges: [edges[0], edges[2]],
    });
    expect(elementsInArea(nodes, edges, null)).toEqual({ nodes, edges });
  });

  it('leave out a long edge that passes beside the area, unless its curve bends into it', () => {
    // The two nodes' joint box holds the area, but the course from one to the other runs past
    // its corner, some 1,300 units away; bent far enough, the same edge crosses the area.
    const nodes = [node('low', -5000, 3000), node('high', 3000, -5000)];
    expect(elementsInArea(nodes, [edge('low', 'high')], square)).toEqual({ nodes: [], edges: [] });
    expect(elementsInArea(nodes, [edge('high', 'low')], square).edges).toEqual([]);
    const bent = edge('low', 'high', 6000);
    expect(elementsInArea(nodes, [bent], square)).toEqual({ nodes, edges: [bent] });
    // Bent the other way, it moves farther off.
    expect(elementsInArea(nodes, [edge('low', 'high', -6000)], square).edges).toEqual([]);
  });

  it('taken step by step equals the same worked out afresh', () => {
    const stepwise = createElementsInArea();
    let nodes = [
      node('a', 100, 100),
      node('b', 3000, 100),
      node('c', 200, 300),
      node('d', 8000, 8000),
      node('g', 50, 50),
    ];
    let edges = [edge('a', 'b'), edge('b', 'd'), edge('d', 'c')];
    let area: Rect | null = square;
    const steps: (() => void)[] = [
      () => (nodes = nodes.map((n) => (n.id === 'b' ? node('b', 500, 500) : n))),
      () => (nodes = nodes.map((n) => (n.id === 'd' ? node('d', 700, 9000) : n))),
      // Added at the end while an earlier node moves: not a plain addition.
      () => (nodes = [...nodes.map((n) => (n.id === 'g' ? node('g', 7000, 7000) : n)), node('e', 10, 10)]),
      () => (nodes = [...nodes, node('f', 20000, 0)]),
      () => (edges = [edge('a', 'b'), edge('b', 'f'), edge('d', 'c')]),
      () => (edges = [...edges, edge('f', 'e')]),
      // Curved into the area and out again, its ends in place.
      () => (edges = edges.map((e) => (e.source === 'f' ? edge('f', 'e', 30000) : e))),
      () => (edges = edges.map((e) => (e.source === 'f' ? edge('f', 'e') : e))),
      () => (area = { x: 6000, y: 6000, width: 2000, height: 2000 }),
      () => (area = null),
      () => (area = square),
      () => (nodes = nodes.filter((n) => n.id !== 'c')),
    ];
    expect(stepwise(nodes, edges, area)).toEqual(elementsInArea(nodes, edges, area));
    for (const step of steps) {
      step();
      expect(stepwise(nodes, edges, area)).toEqual(elementsInArea(nodes, edges, area));
    }
  });
});
