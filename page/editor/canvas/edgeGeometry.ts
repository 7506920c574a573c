// Where an edge's two strokes, its arrow head and its label go. The arrow head sits early on the
// edge, at the split point, so the direction reads near the source even on long edges; the
// gradient then carries the eye on to the target. Pure functions of the two end points.

import type { Point } from '../../model/types';

/** Where, as a fraction of the edge, the first stroke (the one with the head) ends. */
export const SPLIT_AT = 0.24;
/** Where, as a fraction of the edge, the label sits. */
export const LABEL_AT = 0.18;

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

/** A curved edge's control point: the chord's middle moved `curveOffset` along its normal. */
export function curveControl(s: Point, t: Point, curveOffset: number): Point {
  const middle = lerp(s, t, 0.5);
  const normal = chordNormal(s, t);
  return { x: middle.x + curveOffset * normal.x, y: middle.y + curveOffset * normal.y };
}

/** A curved edge's curve split at the arrow head. */
function splitCurve(s: Point, t: Point, curveOffset: number) {
  return splitQuadratic(s, curveControl(s, t, curveOffset), t, SPLIT_AT);
}

/** Where the edge's label sits: `LABEL_AT` along the line, or along the curve of a curved edge. */
export function edgeLabelPoint(s: Point, t: Point, curveOffset: number): Point {
  return curveOffset === 0 ? lerp(s, t, LABEL_AT) : quadraticPoint(s, curveControl(s, t, curveOffset), t, LABEL_AT);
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

/** A box in canvas coordinates. */
export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One of an edge's two strokes as drawn: its path, where its dashes start, whether it ends as given. */
export interface DrawnStroke {
  d: string;
  /** The length of the curve cut off before the drawn part: the dashes go on from there. */
  dashOffset: number;
  /** False when the end is cut off, so no arrow head is set at the cut. */
  keepsEnd: boolean;
}

/** The parameters at which the quadratic curve's coordinate equals `value`, within [0, 1]. */
function crossings(a: number, b: number, c: number, value: number): number[] {
  // (1−t)²a + 2(1−t)t·b + t²c = value  ⇔  (a − 2b + c)t² + 2(b − a)t + (a − value) = 0
  const qa = a - 2 * b + c;
  const qb = 2 * (b - a);
  const qc = a - value;
  const roots: number[] = [];
  if (Math.abs(qa) < 1e-12 * (Math.abs(qb) + Math.abs(qc) + 1)) {
    if (qb !== 0) roots.push(-qc / qb);
  } else {
    const disc = qb * qb - 4 * qa * qc;
    if (disc >= 0) {
      const root = Math.sqrt(disc);
      // The form that loses no digits to cancellation.
      const q = -0.5 * (qb + (qb < 0 ? -root : root));
      if (q !== 0) roots.push(qc / q);
      roots.push(q / qa);
    }
  }
  return roots.filter((t) => t > 0 && t < 1);
}

/** The smallest span [t0, t1] of the curve outside which it stays out of the area; null if it never enters. */
export function spanInArea(p0: Point, p1: Point, p2: Point, area: Area): [number, number] | null {
  const right = area.x + area.width;
  const bottom = area.y + area.height;
  const cuts = [
    0,
    1,
    ...crossings(p0.x, p1.x, p2.x, area.x),
    ...crossings(p0.x, p1.x, p2.x, right),
    ...crossings(p0.y, p1.y, p2.y, area.y),
    ...crossings(p0.y, p1.y, p2.y, bottom),
  ].sort((a, b) => a - b);
  let first = Infinity;
  let last = -Infinity;
  for (let i = 0; i + 1 < cuts.length; i++) {
    if (cuts[i + 1] <= cuts[i]) continue;
    const p = quadraticPoint(p0, p1, p2, (cuts[i] + cuts[i + 1]) / 2);
    if (p.x >= area.x && p.x <= right && p.y >= area.y && p.y <= bottom) {
      first = Math.min(first, cuts[i]);
      last = Math.max(last, cuts[i + 1]);
    }
  }
  return first < last ? [first, last] : null;
}

// Gauss–Legendre nodes and weights of order 8 on [−1, 1].
const GAUSS = [
  [0.1834346424956498, 0.362683783378362],
  [0.525532409916329, 0.3137066458778873],
  [0.7966664774136267, 0.2223810344533745],
  [0.9602898564975363, 0.1012285362903763],
];

/** The length of the quadratic curve between the parameters t0 and t1. */
export function quadraticLength(p0: Point, p1: Point, p2: Point, t0: number, t1: number): number {
  // |B'(t)| is the root of a quadratic in t: smooth, so a few Gauss–Legendre pieces give the
  // length to far below a pixel even over hundreds of thousands of units.
  const ax = 2 * (p1.x - p0.x);
  const ay = 2 * (p1.y - p0.y);
  const bx = 2 * (p2.x - 2 * p1.x + p0.x);
  const by = 2 * (p2.y - 2 * p1.y + p0.y);
  const speed = (t: number) => Math.hypot(ax + bx * t, ay + by * t);
  const pieces = 4;
  let length = 0;
  for (let k = 0; k < pieces; k++) {
    const a = t0 + ((t1 - t0) * k) / pieces;
    const b = t0 + ((t1 - t0) * (k + 1)) / pieces;
    const half = (b - a) / 2;
    const mid = (a + b) / 2;
    for (const [x, w] of GAUSS) length += w * half * (speed(mid - half * x) + speed(mid + half * x));
  }
  return length;
}

/** The piece of the quadratic curve between the parameters t0 and t1, as a quadratic curve. */
export function quadraticPiece(p0: Point, p1: Point, p2: Point, t0: number, t1: number) {
  // Cut at t1, then the first part at t0 measured within it.
  const { first } = splitQuadratic(p0, p1, p2, t1);
  const cut = splitQuadratic(p0, first.control, first.end, t1 === 0 ? 0 : t0 / t1);
  return { start: cut.first.end, control: cut.second.control, end: first.end };
}

/**
 * A stroke as drawn when only `area` can be seen: an edge between nodes far apart on a large
 * show runs for hundreds of thousands of units, and a dashed stroke costs its dashes along all of
 * them at every repaint. The part in the area is drawn instead, its dashes started at the length
 * cut off, so what shows is the same; a stroke that is short against the area is drawn whole.
 * `straight` keeps the line form of a straight edge's path.
 */
export function drawnStroke(p0: Point, p1: Point, p2: Point, straight: boolean, area: Area | null): DrawnStroke {
  const whole: DrawnStroke = {
    d: straight ? `M${pt(p0)} L${pt(p2)}` : `M${pt(p0)} Q${pt(p1)} ${pt(p2)}`,
    dashOffset: 0,
    keepsEnd: true,
  };
  if (area === null) return whole;
  const reach = Math.hypot(area.width, area.height);
  if (Math.hypot(p2.x - p0.x, p2.y - p0.y) <= LONG_STROKE * reach) return whole;
  const span = spanInArea(p0, p1, p2, area);
  if (span === null) return { d: `M${pt(p0)}`, dashOffset: 0, keepsEnd: false };
  const [t0, t1] = span;
  const piece = quadraticPiece(p0, p1, p2, t0, t1);
  return {
    d: straight
      ? `M${pt(piece.start)} L${pt(piece.end)}`
      : `M${pt(piece.start)} Q${pt(piece.control)} ${pt(piece.end)}`,
    dashOffset: t0 === 0 ? 0 : quadraticLength(p0, p1, p2, 0, t0),
    keepsEnd: t1 === 1,
  };
}

/** How many times the area's diagonal a stroke may span before only its part in the area is drawn. */
export const LONG_STROKE = 8;

/**
 * The edge's two strokes as drawn when only `area` can be seen (null: all of it): from the source
 * to the arrow head and on to the target, each cut to its part in the area when it is long
 * against the area.
 */
export function drawnStrokes(s: Point, t: Point, curveOffset: number, area: Area | null): [DrawnStroke, DrawnStroke] {
  if (curveOffset === 0) {
    const split = lerp(s, t, SPLIT_AT);
    return [
      drawnStroke(s, lerp(s, split, 0.5), split, true, area),
      drawnStroke(split, lerp(split, t, 0.5), t, true, area),
    ];
  }
  const { first, second } = splitCurve(s, t, curveOffset);
  return [
    drawnStroke(s, first.control, first.end, false, area),
    drawnStroke(first.end, second.control, t, false, area),
  ];
}
