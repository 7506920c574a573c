import { describe, expect, it } from 'vitest';
import type { Item, Point } from '../../model/types';
import { buildEdges } from './edges';
import {
  chordNormal,
  cssString,
  curveControl,
  drawnStrokes,
  edgeLabelPoint,
  LONG_STROKE,
  quadraticLength,
  gradientId,
  gradientUrl,
  quadraticPoint,
  splitQuadratic,
} from './edgeGeometry';

const close = (actual: Point, expected: Point) => {
  expect(actual.x).toBeCloseTo(expected.x, 9);
  expect(actual.y).toBeCloseTo(expected.y, 9);
};

/** The edge's two paths drawn whole, with its label's place. */
function wholeEdge(s: Point, t: Point, curveOffset: number) {
  const [first, second] = drawnStrokes(s, t, curveOffset, null);
  return { firstPath: first.d, secondPath: second.d, label: edgeLabelPoint(s, t, curveOffset) };
}

describe('edge geometry', () => {
  it.each<[string, Point, Point, string, string, Point]>([
    ['downward', { x: 0, y: 0 }, { x: 100, y: 200 }, 'M0,0 L24,48', 'M24,48 L100,200', { x: 18, y: 36 }],
    ['upward and left', { x: 50, y: 100 }, { x: 0, y: 0 }, 'M50,100 L38,76', 'M38,76 L0,0', { x: 41, y: 82 }],
    ['zero length', { x: 5, y: 5 }, { x: 5, y: 5 }, 'M5,5 L5,5', 'M5,5 L5,5', { x: 5, y: 5 }],
  ])('straight, %s: split at 24 percent, label at 18 percent', (_name, s, t, first, second, label) => {
    const g = wholeEdge(s, t, 0);
    expect(g.firstPath).toBe(first);
    expect(g.secondPath).toBe(second);
    close(g.label, label);
  });

  it.each<[string, Point, Point, number, Point]>([
    ['rightward, positive offset bends down', { x: 0, y: 0 }, { x: 100, y: 0 }, 46, { x: 50, y: 46 }],
    ['leftward, positive offset bends up', { x: 100, y: 0 }, { x: 0, y: 0 }, 46, { x: 50, y: -46 }],
    ['downward, negative offset', { x: 0, y: 0 }, { x: 0, y: 80 }, -23, { x: 23, y: 40 }],
    ['diagonal', { x: 0, y: 0 }, { x: 30, y: 40 }, 10, { x: 15 - 8, y: 20 + 6 }],
    ['zero-length chord keeps the control on the point', { x: 7, y: 9 }, { x: 7, y: 9 }, 23, { x: 7, y: 9 }],
  ])('curved, %s: control point on the normal of the edge’s own direction', (_name, s, t, d, control) => {
    close(curveControl(s, t, d), control);
  });

  it.each<[string, Point]>([
    ['right and below', { x: 400, y: 300 }],
    ['left, level', { x: -500, y: 0 }],
    ['straight below', { x: 0, y: 600 }],
    ['above and right', { x: 200, y: -700 }],
  ])('opposite links bow apart: B %s of A', (_name, b) => {
    const video = (id: string, next: string): Item => ({
      type: 'video',
      id,
      file: `videos/${id}.mp4`,
      next,
      serial_triggers: [],
      time_triggers: [],
    });
    const at: Record<string, Point> = { A: { x: 0, y: 0 }, B: b };
    // Source handles on the node's bottom edge, target handles on its top edge (node 132 × 124).
    const bottom = (p: Point) => ({ x: p.x + 66, y: p.y + 127 });
    const top = (p: Point) => ({ x: p.x + 66, y: p.y - 3 });
    const controls = buildEdges([video('A', 'B'), video('B', 'A')]).map((edge) =>
      curveControl(bottom(at[edge.source]), top(at[edge.target]), edge.data!.curveOffset),
    );
    // Which side of the line through the nodes' centres each control point lies on.
    const side = (p: Point) => Math.sign(b.x * (p.y - 62) - b.y * (p.x - 66));
    expect(controls.map(side).sort()).toStrictEqual([-1, 1]);
  });

  it('splits the curve at 24 % by de Casteljau and puts the label on the curve at 18 %', () => {
    const s = { x: 0, y: 0 };
    const t = { x: 100, y: 0 };
    const g = wholeEdge(s, t, 46);
    // A = S + p(Q − S), B = Q + p(T − Q), M = A + p(B − A)
    expect(g.firstPath).toBe('M0,0 Q12,11.04 24,16.7808');
    expect(g.secondPath).toBe('M24,16.7808 Q62,34.96 100,0');
    close(g.label, { x: 18, y: 13.5792 });
  });

  it.each([
    [{ x: 3, y: -4 }, { x: 250, y: 90 }, { x: -60, y: 310 }, 0.24],
    [{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 0 }, 0.5],
  ])('the two halves of a split meet the curve: %j %j %j at %d', (p0, p1, p2, t) => {
    const { first, second } = splitQuadratic(p0, p1, p2, t);
    close(first.end, quadraticPoint(p0, p1, p2, t));
    // The first half at its own middle is the whole curve at t/2; the second at its middle, (1+t)/2.
    close(quadraticPoint(p0, first.control, first.end, 0.5), quadraticPoint(p0, p1, p2, t / 2));
    close(quadraticPoint(first.end, second.control, p2, 0.5), quadraticPoint(p0, p1, p2, (1 + t) / 2));
  });

  it.each([
    [
      { x: 1, y: 1 },
      { x: 1, y: 1 },
      { x: 0, y: 0 },
    ],
    [
      { x: 0, y: 0 },
      { x: 0, y: 0.5 },
      { x: -1, y: 0 },
    ],
    [
      { x: 0, y: 0 },
      { x: 3, y: 4 },
      { x: -0.8, y: 0.6 },
    ],
  ])('normal of %j → %j is %j (a zero-length chord counts as length 1)', (s, t, n) => {
    close(chordNormal(s, t), n);
  });
});

/** Reads a CSS string token back (the escapes of CSS syntax), as a style parser would. */
function readCssString(token: string): string {
  expect(token[0]).toBe('"');
  let out = '';
  let i = 1;
  for (;;) {
    const ch = token[i];
    expect(ch, 'the string is closed').not.toBeUndefined();
    expect(ch).not.toBe('\n');
    if (ch === '"') break;
    if (ch === '\\') {
      const hex = /^[0-9a-fA-F]{1,6} ?/.exec(token.slice(i + 1));
      if (hex) {
        out += String.fromCodePoint(parseInt(hex[0], 16));
        i += 1 + hex[0].length;
      } else {
        out += token[i + 1];
        i += 2;
      }
      continue;
    }
    out += ch;
    i++;
  }
  expect(i, 'nothing follows the string').toBe(token.length - 1);
  return out;
}

describe('drawnStrokes', () => {
  const area = { x: -500, y: -400, width: 1000, height: 800 };
  const reach = Math.hypot(area.width, area.height);

  it.each<[string, Point, Point, number, typeof area]>([
    ['a short straight edge', { x: 0, y: 0 }, { x: 300, y: 200 }, 0, area],
    ['a short curved edge', { x: 0, y: 0 }, { x: -300, y: 200 }, -23, area],
    ['an edge just short enough, far outside', { x: 1e5, y: 0 }, { x: 1e5 + LONG_STROKE * reach, y: 0 }, 0, area],
  ])('draws %s whole', (_name, s, t, d, where) => {
    const g = wholeEdge(s, t, d);
    expect(drawnStrokes(s, t, d, where)).toEqual([
      { d: g.firstPath, dashOffset: 0, keepsEnd: true },
      { d: g.secondPath, dashOffset: 0, keepsEnd: true },
    ]);
  });

  // Paths of the form "M x,y L x,y" or "M x,y Q x,y x,y", as points.
  const points = (d: string): Point[] =>
    [...d.matchAll(/(-?[\d.e+-]+),(-?[\d.e+-]+)/g)].map((m) => ({ x: Number(m[1]), y: Number(m[2]) }));

  it('draws a long edge whole while no area is known', () => {
    const s = { x: -9e5, y: 0 };
    const t = { x: 9e5, y: 10 };
    const [first, second] = drawnStrokes(s, t, 46, null);
    expect(points(first.d)[0]).toEqual(s);
    expect(points(second.d)[0]).toEqual(points(first.d)[2]);
    expect(points(second.d)[2]).toEqual(t);
    expect([first, second].map(({ dashOffset, keepsEnd }) => [dashOffset, keepsEnd])).toEqual([
      [0, true],
      [0, true],
    ]);
  });

  it('cuts a long straight edge to the area, its dashes going on from the length cut off', () => {
    // Across the area from far left to far right: the first stroke ends left of the area, the
    // second crosses it.
    const s = { x: -2e5, y: 100 };
    const t = { x: 6e5, y: -100 };
    const [first, second] = drawnStrokes(s, t, 0, area);
    expect(first).toEqual({ d: `M${s.x},${s.y}`, dashOffset: 0, keepsEnd: false });
    const [from, to] = points(second.d);
    const split = { x: s.x + 0.24 * (t.x - s.x), y: s.y + 0.24 * (t.y - s.y) };
    // Both ends on the line, on the area's left and right sides.
    expect(from.x).toBeCloseTo(area.x, 6);
    expect(to.x).toBeCloseTo(area.x + area.width, 6);
    for (const p of [from, to]) {
      const along = (p.x - split.x) / (t.x - split.x);
      expect(p.y).toBeCloseTo(split.y + along * (t.y - split.y), 6);
    }
    expect(second.dashOffset).toBeCloseTo(Math.hypot(from.x - split.x, from.y - split.y), 6);
    expect(second.keepsEnd).toBe(false);
  });

  it('cuts a long curved edge to a piece of the same curve, and keeps the head where it is drawn', () => {
    const s = { x: -150, y: -100 };
    const t = { x: 3e5, y: 2e5 };
    const d = 69;
    const [first, second] = drawnStrokes(s, t, d, area);
    const [s1, a, m] = points(wholeEdge(s, t, d).firstPath);
    // The head's stroke starts in the area and leaves it: its start is kept, its end cut.
    const [start, control, end] = points(first.d);
    expect(start).toEqual(s1);
    expect(first.dashOffset).toBe(0);
    expect(first.keepsEnd).toBe(false);
    expect(end.x).toBeCloseTo(area.x + area.width, 6);
    // The piece is the curve itself: its points are those of the whole curve at the same place.
    const t1 = (() => {
      let lo = 0;
      let hi = 1;
      for (let i = 0; i < 80; i++) {
        const mid = (lo + hi) / 2;
        if (quadraticPoint(s1, a, m, mid).x < end.x) lo = mid;
        else hi = mid;
      }
      return lo;
    })();
    for (const u of [0.1, 0.5, 0.9]) {
      close(quadraticPoint(start, control, end, u), quadraticPoint(s1, a, m, u * t1));
    }
    // The second stroke lies wholly outside the area.
    expect(second).toEqual({ d: `M${m.x},${m.y}`, dashOffset: 0, keepsEnd: false });
  });

  it('measures a curve as the sum of many short chords does', () => {
    const p0 = { x: 0, y: 0 };
    const p1 = { x: 3e5, y: 4e3 };
    const p2 = { x: 6e5, y: -1e3 };
    let chords = 0;
    let last = p0;
    const steps = 200_000;
    for (let i = 1; i <= steps; i++) {
      const p = quadraticPoint(p0, p1, p2, (0.7 * i) / steps);
      chords += Math.hypot(p.x - last.x, p.y - last.y);
      last = p;
    }
    // Within a hundredth of a unit over 420,000 units: the dashes stay in step.
    expect(Math.abs(quadraticLength(p0, p1, p2, 0, 0.7) - chords)).toBeLessThan(0.01);
  });
});

describe('gradient ids and references', () => {
  it.each([
    'intro',
    'next-clip.mp4(2)',
    'next-my clip (final)',
    'serial-say "hi"-0',
    "next-it's",
    'next-a\\b',
    'next-#1 # 2',
    'next-Übergang 🎬',
    'next-line\nbreak\ttab',
    'next-url(#x)',
    'next-);stroke:red',
  ])('%j', (edgeId) => {
    expect(gradientId(edgeId)).toBe(`edge-gradient-${edgeId}`);
    const url = gradientUrl(edgeId);
    expect(url.startsWith('url(') && url.endsWith(')')).toBe(true);
    expect(readCssString(url.slice(4, -1))).toBe(`#edge-gradient-${edgeId}`);
  });

  it('escapes only what a CSS string cannot hold', () => {
    expect(cssString('a "b" \\ c\u0001d é')).toBe('"a \\"b\\" \\\\ c\\1 d é"');
  });
});
