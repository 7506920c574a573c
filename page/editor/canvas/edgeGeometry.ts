// Where an edge's two strokes, its arrow head and its label go. The arrow head sits early on the
// edge, at the split point, so the direction reads near the source even on long edges; the
// gradient then carries the eye on to the target. Pure functions of the two end points.

import type { Point } from '../../model/types';

/** Where, as a fraction of the edge, the first stroke (the one with the head) ends. */
export const SPLIT_AT = 0.24;
/** Where, as a fraction of the edge, the label sits. */
export const LABEL_AT = 0.18;

export interface EdgeGeometry {
  /** S to M, bearing the arrow head at M. */
  firstPath: string;
  /** M to T. */
  secondPath: string;
  split: Point;
  label: Point;
  /** The quadratic curve's control point; absent for a straight edge. */
  control?: Point;
}

const lerp = (a: Point, b: Point, t: number): Point => ({ x: a.x + t * (b.x - a.x), y: a.y + t * (b.y - a.y) });

/**
 * The unit normal of the chord S → T, taken on the edge's own direction: (−Uy, Ux)/D, which on
 * screen (y grows downward) points to the right of travel. A zero-length chord (a self-jump
 * between handles that meet) counts as length 1.
 */
export function chordNormal(s: Point, t: Point): Point {
  const ux = t.x - s.x;
  const uy = t.y - s.y;
  const length = Math.hypot(ux, uy) || 1;
  return { x: -uy / length, y: ux / length };
}

/** The point at `t` of the quadratic curve P0, P1, P2. */
export function quadraticPoint(p0: Point, p1: Point, p2: Point, t: number): Point {
  const u = 1 - t;
  return {
    x: u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
    y: u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y,
  };
}

/** de Casteljau: the quadratic curve P0, P1, P2 cut at `t` into two quadratic curves. */
export function splitQuadratic(p0: Point, p1: Point, p2: Point, t: number) {
  const a = lerp(p0, p1, t);
  const b = lerp(p1, p2, t);
  const m = lerp(a, b, t);
  return { first: { control: a, end: m }, second: { control: b, end: p2 } };
}

const pt = (p: Point) => `${p.x},${p.y}`;

export function edgeGeometry(s: Point, t: Point, curveOffset = 0): EdgeGeometry {
  if (curveOffset === 0) {
    const split = lerp(s, t, SPLIT_AT);
    return {
      firstPath: `M${pt(s)} L${pt(split)}`,
      secondPath: `M${pt(split)} L${pt(t)}`,
      split,
      label: lerp(s, t, LABEL_AT),
    };
  }
  const middle = lerp(s, t, 0.5);
  const normal = chordNormal(s, t);
  const control = { x: middle.x + curveOffset * normal.x, y: middle.y + curveOffset * normal.y };
  const { first, second } = splitQuadratic(s, control, t, SPLIT_AT);
  return {
    firstPath: `M${pt(s)} Q${pt(first.control)} ${pt(first.end)}`,
    secondPath: `M${pt(first.end)} Q${pt(second.control)} ${pt(t)}`,
    split: first.end,
    label: quadraticPoint(s, control, t, LABEL_AT),
    control,
  };
}

/** The element id of an edge's gradient. */
export function gradientId(edgeId: string): string {
  return `edge-gradient-${edgeId}`;
}

/**
 * A CSS string holding `text`: quotes and backslashes escaped, control characters and line
 * breaks as hexadecimal escapes (a raw line break would end the string).
 */
export function cssString(text: string): string {
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (ch === '"' || ch === '\\') out += `\\${ch}`;
    else if (code < 0x20 || code === 0x7f) out += `\\${code.toString(16)} `;
    else out += ch;
  }
  return `${out}"`;
}

/** A paint reference to the edge's gradient that holds whatever characters the edge id holds. */
export function gradientUrl(edgeId: string): string {
  return `url(${cssString(`#${gradientId(edgeId)}`)})`;
}
