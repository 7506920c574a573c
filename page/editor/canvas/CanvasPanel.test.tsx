import { act, cleanup, createEvent, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../../bridge/client';
import type { Item, ValidationIssue } from '../../model/types';
import { circleLayout } from '../../model/graph';
import { CanvasPanel, type CanvasPanelProps } from './CanvasPanel';
import { createDerivedData } from './derivedData';
import { item } from '../../testing/items';

vi.mock('../../bridge/client');
// The canvas is heavy for jsdom on a shared machine.
vi.setConfig({ testTimeout: 30_000 });
const api = vi.mocked(client);

// jsdom lays nothing out: give every element the size of a roomy canvas.
beforeAll(() => {
  Object.defineProperties(HTMLElement.prototype, {
    offsetWidth: { configurable: true, get: () => 1000 },
    offsetHeight: { configurable: true, get: () => 800 },
  });
  // The canvas's zoom reads the size of its pane from these.
  Object.defineProperties(Element.prototype, {
    clientWidth: { configurable: true, get: () => 1000 },
    clientHeight: { configurable: true, get: () => 800 },
  });
});

beforeEach(() => {
  api.mediaUrl.mockImplementation((root, file) => `asset://localhost/${encodeURIComponent(`${root}/${file}`)}`);
});
afterEach(cleanup);

const demoItems = [
  item('intro', { next: 'menu' }),
  item('menu', {
    type: 'image',
    file: 'images/menu.png',
    timeout: 10,
    next: 'loop',
    serial_triggers: [{ receive: 65, jump_to: 'loop' }],
  }),
  item('loop', { next: 'intro', reversed_file: 'videos/loop-rev.mp4' }),
];

function renderCanvas(over: Partial<CanvasPanelProps> = {}) {
  const props: CanvasPanelProps = {
    playRoot: '/shows/one',
    items: demoItems,
    playStart: 'intro',
    positions: new Map([
      ['intro', { x: 100, y: 0 }],
      ['menu', { x: 300, y: 200 }],
      ['loop', { x: 0, y: 200 }],
    ]),
    selectedId: null,
    focusRequest: null,
    zoomToFitNonce: 0,
    issues: [],
    derived: createDerivedData(api.mediaUrl),
    onCreateItem: vi.fn(),
    onMoveItem: vi.fn(),
    onSelect: vi.fn(),
    onFocusItem: vi.fn(),
    onFocusNode: vi.fn(),
    ...over,
  };
  const view = render(<CanvasPanel {...props} />);
  return {
    ...view,
    props,
    rerenderWith: (more: Partial<CanvasPanelProps>) => view.rerender(<CanvasPanel {...props} {...more} />),
  };
}

/** The canvas's pan and zoom, as its viewport element shows them. */
function viewport(container: HTMLElement) {
  const transform = container.querySelector<HTMLElement>('.react-flow__viewport')!.style.transform;
  const [, x, y, zoom] = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([\d.e]+)\)/.exec(transform)!.map(Number);
  return { x, y, zoom };
}

/** Lets the canvas report that it is set up (it does so from a timer). */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

const node = (container: HTMLElement, id: string) =>
  [...container.querySelectorAll<HTMLElement>('.react-flow__node')]
    .find((n) => n.dataset.id === id)!
    .querySelector<HTMLElement>('.canvas-node')!;

describe('CanvasPanel', () => {
  it('covers the canvas with "Loading canvas…" until it is set up', async () => {
    const { container } = renderCanvas();
    expect(container.querySelector('.canvas-panel__loading')).toHaveProperty('textContent', 'Loading canvas…');
    expect(container.querySelector('.canvas-panel__loading-spinner')).not.toBeNull();
    await settle();
    expect(container.querySelector('.canvas-panel__loading')).toBeNull();
  });

  it('draws one node per item with its picture or icon, label, badges and classes', async () => {
    const { container } = renderCanvas({ selectedId: 'menu' });
    await settle();
    expect([...container.querySelectorAll('.react-flow__node')].map((n) => n.getAttribute('data-id'))).toEqual([
      'intro',
      'menu',
      'loop',
    ]);

    const intro = node(container, 'intro');
    expect(intro.className).toBe('canvas-node canvas-node--play-start');
    expect(intro.querySelector('.canvas-node__icon')?.textContent).toBe('🎬');
    expect(intro.querySelector('.canvas-node__thumb')).toBeNull();
    expect(intro.querySelector('.canvas-node__label')?.textContent).toBe('intro');
    expect(intro.querySelector('.canvas-node__badge.canvas-node__badge--start')?.textContent).toBe('▶ start');

    const menu = node(container, 'menu');
    expect(menu.className).toBe('canvas-node canvas-node--selected');
    const thumb = menu.querySelector('img.canvas-node__thumb')!;
    expect(thumb.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent('/shows/one/images/menu.png')}`);
    expect(thumb.getAttribute('alt')).toBe('');
    expect(thumb.getAttribute('draggable')).toBe('false');
    expect(menu.querySelector('.canvas-node__badge')).toBeNull();

    const loop = node(container, 'loop');
    expect(loop.className).toBe('canvas-node');
    expect(loop.querySelector('.canvas-node__badge--reverse')?.textContent).toBe('⏪ reverse');
    // Handles anchor edges but start none.
    expect(loop.querySelectorAll('.react-flow__handle.connectable')).toHaveLength(0);
    expect(loop.querySelectorAll('.react-flow__handle-top.target, .react-flow__handle-bottom.source')).toHaveLength(2);

    fireEvent.error(thumb);
    expect(node(container, 'menu').querySelector('.canvas-node__icon')?.textContent).toBe('🖼️');
  });

  it('draws each edge as two strokes of one gradient, the head on the first, labels as pills', async () => {
    const { container } = renderCanvas({ items: [...demoItems, item('odd id "(2)"', { next: 'intro' })] });
    await settle();
    const edgeIds = ['next-intro', 'next-menu', 'serial-menu-0', 'next-loop', 'next-odd id "(2)"'];
    const gradients = [...container.querySelectorAll('linearGradient')].map((g) => g.id);
    expect(gradients.sort()).toEqual(edgeIds.map((id) => `edge-gradient-${id}`).sort());
    const paths = [...container.querySelectorAll('path.canvas-edge__path')];
    expect(paths).toHaveLength(2 * edgeIds.length);
    for (let i = 0; i < paths.length; i += 2) {
      expect(paths[i].getAttribute('marker-end')).toMatch(/^url\(/);
      expect(paths[i + 1].getAttribute('marker-end')).toBeNull();
      expect(paths[i].getAttribute('style')).toBe(paths[i + 1].getAttribute('style'));
    }
    const serial = container.querySelector('linearGradient[id="edge-gradient-serial-menu-0"]')!;
    expect(serial.getAttribute('gradientUnits')).toBe('userSpaceOnUse');
    expect(
      [...serial.querySelectorAll('stop')].map((s) => [s.getAttribute('offset'), s.getAttribute('style')]),
    ).toEqual([
      ['0%', 'stop-color: var(--edge-serial-start);'],
      ['100%', 'stop-color: var(--edge-serial-end);'],
    ]);
    expect([...container.querySelectorAll('.canvas-edge-label')].map((l) => l.textContent).sort()).toEqual([
      '10s',
      '65',
    ]);
  });

  it('shows the hint on an empty canvas only, letting drops through', async () => {
    const { container, rerenderWith } = renderCanvas({ items: [], positions: new Map() });
    await settle();
    expect(container.querySelector('.canvas-panel__empty-hint')?.textContent).toBe(
      'Drag files from the Library to place them here',
    );
    rerenderWith({ items: [item('a')], positions: new Map() });
    expect(container.querySelector('.canvas-panel__empty-hint')).toBeNull();
  });

  describe('drops', () => {
    const drop = (
      container: HTMLElement,
      data: Record<string, string>,
      point = { clientX: 240, clientY: 130 },
      zone: Element = container.querySelector('.canvas-panel__dropzone')!,
    ) => {
      const dataTransfer = {
        dropEffect: 'none',
        getData: (type: string) => data[type] ?? '',
        types: Object.keys(data),
      };
      // jsdom has no DragEvent: the point is put on the generic events by hand.
      for (const make of [createEvent.dragOver, createEvent.drop]) {
        const event = make(zone, { dataTransfer });
        Object.defineProperties(event, { clientX: { value: point.clientX }, clientY: { value: point.clientY } });
        fireEvent(zone, event);
      }
      return dataTransfer;
    };

    it('turn a library payload into onCreateItem at the canvas point, accepting the drag as a copy', async () => {
      const { container, props } = renderCanvas({ items: [], positions: new Map() });
      await settle();
      const { x, y, zoom } = viewport(container);
      const transfer = drop(container, {
        'application/narvi-item': '{"relativePath":"videos/a b.mp4","kind":"video"}',
      });
      expect(transfer.dropEffect).toBe('copy');
      expect(props.onCreateItem).toHaveBeenCalledOnce();
      const [payload, point] = vi.mocked(props.onCreateItem).mock.calls[0];
      expect(payload).toEqual({ relativePath: 'videos/a b.mp4', kind: 'video' });
      expect(point.x).toBeCloseTo((240 - x) / zoom, 6);
      expect(point.y).toBeCloseTo((130 - y) / zoom, 6);
    });

    it('land also where the find field floats over the canvas', async () => {
      const { container, props } = renderCanvas();
      await settle();
      const field = container.querySelector('.canvas-panel__find')!;
      drop(container, { 'application/narvi-item': '{"relativePath":"images/a.png","kind":"image"}' }, undefined, field);
      expect(props.onCreateItem).toHaveBeenCalledOnce();
    });

    it.each([
      ['files from the desktop', { Files: '', 'text/uri-list': 'file:///tmp/a.mp4' }],
      ['plain text', { 'text/plain': '{"relativePath":"videos/a.mp4","kind":"video"}' }],
      ['broken JSON', { 'application/narvi-item': '{"relativePath":' }],
      ['an unknown kind', { 'application/narvi-item': '{"relativePath":"videos/a.mp4","kind":"audio"}' }],
      ['no path', { 'application/narvi-item': '{"kind":"image"}' }],
      ['an array', { 'application/narvi-item': '["videos/a.mp4","video"]' }],
    ])('ignore %s', async (_name, data) => {
      const { container, props } = renderCanvas();
      await settle();
      drop(container, data);
      expect(props.onCreateItem).not.toHaveBeenCalled();
    });
  });

  it('selects by node and clears on the empty canvas; no key removes a node', async () => {
    const user = userEvent.setup();
    const { container, props } = renderCanvas();
    await settle();
    fireEvent.click(node(container, 'menu'));
    expect(props.onSelect).toHaveBeenLastCalledWith('menu');
    fireEvent.click(container.querySelector('.react-flow__pane')!);
    expect(props.onSelect).toHaveBeenLastCalledWith(null);

    fireEvent.click(node(container, 'loop'));
    container.querySelector<HTMLElement>('.react-flow')!.focus();
    for (const key of ['{Backspace}', '{Delete}']) await user.keyboard(key);
    fireEvent.keyDown(container.querySelector('.react-flow')!, { key: 'Delete' });
    expect(container.querySelectorAll('.react-flow__node')).toHaveLength(3);
    expect(props.onMoveItem).not.toHaveBeenCalled();
    expect(props.onCreateItem).not.toHaveBeenCalled();
  });

  it('brings a focused node into view at no more than 1.2, and fits all on the zoom-to-fit counter', async () => {
    const { container, rerenderWith } = renderCanvas();
    await settle();
    // All three nodes (0..432 × 0..324) in a 1000 × 800 view less a tenth on each side.
    expect(viewport(container).zoom).toBeCloseTo(Math.min(800 / 432, 640 / 324), 6);

    rerenderWith({ focusRequest: { id: 'menu', nonce: 1 } });
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    // "menu" (300, 200; 132 × 124) centred, the zoom capped.
    let view = viewport(container);
    expect(view.zoom).toBeCloseTo(1.2, 6);
    expect(view.x).toBeCloseTo(500 - 366 * 1.2, 3);
    expect(view.y).toBeCloseTo(400 - 262 * 1.2, 3);

    rerenderWith({ focusRequest: { id: 'menu', nonce: 1 }, zoomToFitNonce: 1 });
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    view = viewport(container);
    expect(view.zoom).toBeCloseTo(Math.min(800 / 432, 640 / 324), 6);
  });

  it('glides to a focused node near the view and moves at once to one far away', async () => {
    // The view opens on "a" at 0.5 (the show is too wide to fit): "b" is in view, "far" 100,000 units off.
    const items = [item('a'), item('b'), item('far')];
    const positions = new Map([
      ['a', { x: 0, y: 0 }],
      ['b', { x: 300, y: 200 }],
      ['far', { x: 100_000, y: 0 }],
    ]);
    const { container, rerenderWith } = renderCanvas({ items, playStart: 'a', positions });
    await settle();
    const centredOn = (at: { x: number; y: number }) => {
      const view = viewport(container);
      return view.zoom === 1.2 && Math.abs(view.x - (500 - (at.x + 66) * 1.2)) < 1e-3;
    };

    rerenderWith({ items, playStart: 'a', positions, focusRequest: { id: 'b', nonce: 1 } });
    expect(centredOn(positions.get('b')!)).toBe(false);
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    expect(centredOn(positions.get('b')!)).toBe(true);

    rerenderWith({ items, playStart: 'a', positions, focusRequest: { id: 'far', nonce: 2 } });
    expect(centredOn(positions.get('far')!)).toBe(true);
  });

  it('rings the item a rehearsal plays and glides to it, keeping the zoom, only when it is out of view', async () => {
    const items = [item('a'), item('b'), item('far')];
    const positions = new Map([
      ['a', { x: 0, y: 0 }],
      ['b', { x: 300, y: 200 }],
      ['far', { x: 4000, y: 0 }],
    ]);
    let playing: string | null = 'a';
    const listeners = new Set<() => void>();
    const source = {
      subscribe: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)),
      get: () => playing,
    };
    const play = (id: string) =>
      act(() => {
        playing = id;
        listeners.forEach((listener) => listener());
      });
    const { container } = renderCanvas({ items, playStart: 'a', positions, playing: source });
    await settle();
    const ringed = () =>
      [...container.querySelectorAll('.canvas-node--playing')].map(
        (box) => box.closest<HTMLElement>('.react-flow__node')!.dataset.id,
      );
    expect(ringed()).toEqual(['a']);
    const before = viewport(container);

    play('b');
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    expect(ringed()).toEqual(['b']);
    expect(viewport(container)).toEqual(before);

    play('far');
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    const view = viewport(container);
    expect(view.zoom).toBeCloseTo(before.zoom, 6);
    expect(view.x).toBeCloseTo(500 - (4000 + 66) * before.zoom, 3);
  });

  describe('first view of a show too large for the smallest zoom', () => {
    // Forty items on their circle: 2,532 units across, more than the 2,000 a 1000-wide view
    // shows at 0.5. The chain n0 → n1 → … runs round it.
    const ring = Array.from({ length: 40 }, (_, i) => item(`n${i}`, { next: `n${(i + 1) % 40}` }));
    // Ten items one above the other, 1,924 units tall: too tall for 800 at 0.5, narrow enough.
    const column = Array.from({ length: 10 }, (_, i) => item(`c${i}`));
    const columnAt = new Map(column.map((c, i) => [c.id, { x: 0, y: (9 - i) * 200 }]));
    // Nine across at 233 units: 1,996 wide, so at 0.5 every node is still in view.
    const row = Array.from({ length: 9 }, (_, i) => item(`r${i}`));
    const rowAt = new Map(row.map((r, i) => [r.id, { x: i * 233, y: 0 }]));

    it.each<[string, Item[], string, Map<string, { x: number; y: number }> | null, string | null]>([
      ['a start by id', ring, 'n7', null, 'n7'],
      ['a start by file base name', ring, 'n12.mp4', null, 'n12'],
      ['a start that names nothing: the first item', ring, 'gone', null, 'n0'],
      ['no start: the first item', ring, '', null, 'n0'],
      ['too tall only, the first item at the bottom', column, '', columnAt, 'c0'],
      ['every node fits at 0.5: the ordinary fit', row, 'r4', rowAt, null],
    ])('%s', async (_name, items, playStart, placed, centred) => {
      const positions = placed ?? circleLayout(items, playStart);
      const { container } = renderCanvas({ items, playStart, positions });
      await settle();
      const view = viewport(container);
      expect(view.zoom).toBeCloseTo(0.5, 6);
      let centre: { x: number; y: number };
      if (centred !== null) {
        const at = positions.get(centred)!;
        centre = { x: at.x + 66, y: at.y + 62 };
      } else {
        const xs = [...positions.values()].map((p) => p.x);
        const ys = [...positions.values()].map((p) => p.y);
        centre = { x: (Math.min(...xs) + Math.max(...xs) + 132) / 2, y: (Math.min(...ys) + Math.max(...ys) + 124) / 2 };
      }
      expect(view.x).toBeCloseTo(500 - centre.x * 0.5, 3);
      expect(view.y).toBeCloseTo(400 - centre.y * 0.5, 3);
      if (centred !== null) expect(node(container, centred)).toBeTruthy();
    });

    it('leaves "Zoom to fit" and focus as they are', async () => {
      const positions = circleLayout(ring, 'n7');
      const { container, rerenderWith } = renderCanvas({ items: ring, playStart: 'n7', positions });
      await settle();
      rerenderWith({ zoomToFitNonce: 1 });
      await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
      // The fit stops at 0.5 over the circle's middle (1,200 + 66, 1,200 + 62).
      let view = viewport(container);
      expect(view.zoom).toBeCloseTo(0.5, 6);
      expect(view.x).toBeCloseTo(500 - 1266 * 0.5, 3);
      expect(view.y).toBeCloseTo(400 - 1262 * 0.5, 3);

      rerenderWith({ zoomToFitNonce: 1, focusRequest: { id: 'n20', nonce: 1 } });
      await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
      view = viewport(container);
      const at = positions.get('n20')!;
      expect(view.zoom).toBeCloseTo(1.2, 6);
      expect(view.x).toBeCloseTo(500 - (at.x + 66) * 1.2, 3);
    });
  });

  it('offers zoom in, zoom out and fit, and no lock', async () => {
    const { container } = renderCanvas();
    await settle();
    const controls = container.querySelector('.react-flow__controls')!;
    expect(
      [...controls.querySelectorAll('button')].map((b) =>
        b.className
          .split(' ')
          .find((c) => c.startsWith('react-flow__controls-') && c !== 'react-flow__controls-button'),
      ),
    ).toEqual(['react-flow__controls-zoomin', 'react-flow__controls-zoomout', 'react-flow__controls-fitview']);
    // Dots every 20 canvas units, however far the view is zoomed.
    const gap = Number(container.querySelector('.react-flow__background pattern')?.getAttribute('width'));
    expect(gap / viewport(container).zoom).toBeCloseTo(20, 6);
  });
});

describe('ValidationStatusBar', () => {
  const blocking = (message: string, itemId?: string): ValidationIssue => ({ severity: 'blocking', message, itemId });
  const warning = (message: string, itemId?: string): ValidationIssue => ({ severity: 'warning', message, itemId });

  it.each<[string, ValidationIssue[], string[]]>([
    ['one warning', [warning('w')], ['1 warning']],
    ['two warnings', [warning('w'), warning('v')], ['2 warnings']],
    ['three blocking', [blocking('a'), blocking('b'), blocking('c')], ['3 blocking']],
    ['one of each', [warning('w'), blocking('b')], ['1 blocking', '1 warning']],
    [
      'one blocking, 12 warnings',
      [blocking('b'), ...Array.from({ length: 12 }, (_, i) => warning(`w${i}`))],
      ['1 blocking', '12 warnings'],
    ],
  ])('counts %s', async (_name, issues, counts) => {
    const { container } = renderCanvas({ issues });
    const shown = [...container.querySelectorAll('.canvas-panel__status-count')].map((c) => [
      c.className,
      c.textContent,
    ]);
    expect(shown).toEqual(
      counts.map((text) => [
        `canvas-panel__status-count canvas-panel__status-count--${text.includes('blocking') ? 'blocking' : 'warning'}`,
        text,
      ]),
    );
    expect(container.querySelector('.canvas-panel__status-ok')).toBeNull();
  });

  it('reads "No validation issues" without issues', () => {
    const { container } = renderCanvas();
    expect(container.querySelector('.canvas-panel__status-ok')?.textContent).toBe('No validation issues');
    expect(container.querySelector('.canvas-panel__status-bar button')).toBeNull();
  });

  it('lists the issues in order; a click on one that names an item focuses it and closes the list', async () => {
    const user = userEvent.setup();
    const issues = [
      blocking('play_start is not set — mark one item as the start item.'),
      warning('dup', 'menu'),
      blocking('missing', 'loop'),
    ];
    const { container, props } = renderCanvas({ issues });
    const bar = container.querySelector<HTMLElement>('.canvas-panel__status-bar')!;
    await user.click(within(bar).getByRole('button', { name: '2 blocking1 warning' }));
    const entries = [...container.querySelectorAll<HTMLButtonElement>('.canvas-panel__status-popover > button')];
    expect(entries.map((e) => [e.className, e.textContent, e.disabled])).toEqual([
      ['canvas-panel__status-item canvas-panel__status-item--blocking', issues[0].message, true],
      ['canvas-panel__status-item canvas-panel__status-item--warning', 'dup', false],
      ['canvas-panel__status-item canvas-panel__status-item--blocking', 'missing', false],
    ]);
    await user.click(entries[0]);
    expect(props.onFocusItem).not.toHaveBeenCalled();
    await user.click(entries[2]);
    expect(props.onFocusItem).toHaveBeenCalledExactlyOnceWith('loop');
    expect(container.querySelector('.canvas-panel__status-popover')).toBeNull();
  });

  it('closes the list on the toggle and on a press outside the bar, not inside it', async () => {
    const user = userEvent.setup();
    const { container } = renderCanvas({ issues: [warning('w', 'menu')] });
    await settle();
    const toggle = screen.getByRole('button', { name: '1 warning' });
    await user.click(toggle);
    await user.click(container.querySelector('.canvas-panel__status-popover')!);
    expect(container.querySelector('.canvas-panel__status-popover')).not.toBeNull();
    await user.click(toggle);
    expect(container.querySelector('.canvas-panel__status-popover')).toBeNull();
    await user.click(toggle);
    fireEvent.mouseDown(document.body);
    expect(container.querySelector('.canvas-panel__status-popover')).toBeNull();
  });

  it('closes the list when the last issue goes, so the next issue finds it closed', async () => {
    const user = userEvent.setup();
    const { container, rerenderWith } = renderCanvas({ issues: [warning('w', 'menu')] });
    await user.click(screen.getByRole('button', { name: '1 warning' }));
    expect(container.querySelector('.canvas-panel__status-popover')).not.toBeNull();

    rerenderWith({ issues: [] });
    expect(container.querySelector('.canvas-panel__status-ok')?.textContent).toBe('No validation issues');
    rerenderWith({ issues: [blocking('b', 'loop')] });
    expect(container.querySelector('.canvas-panel__status-popover')).toBeNull();
    const toggle = screen.getByRole('button', { name: '1 blocking' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');

    // Issues that change while some remain leave the list open.
    await user.click(toggle);
    rerenderWith({ issues: [warning('v', 'menu')] });
    expect(container.querySelector('.canvas-panel__status-popover')?.textContent).toBe('v');
  });
});

describe('find an item', () => {
  // Two items share "menu": each is found as itself, and each has a node of its own.
  const items = [
    ...demoItems,
    item('menu', { file: 'videos/Menu-Loop.mp4' }),
    item('thanks.png', { type: 'image', file: 'images/thanks.png' }),
    ...Array.from({ length: 25 }, (_, i) => item(`clip ${i}`, { file: `videos/clip-${i}.mp4` })),
  ];
  const field = () => screen.getByRole('searchbox', { name: 'Find an item' }) as HTMLInputElement;
  const results = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>('.canvas-panel__find-list > *')].map((entry) => [
      entry.tagName,
      entry.className,
      entry.textContent,
    ]);
  const listed = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>('.canvas-panel__find-result')].map((b) => b.textContent);

  it('floats over the canvas and lists the items whose id or file name holds the text, in order', async () => {
    const user = userEvent.setup();
    const { container } = renderCanvas({ items });
    expect(container.querySelector('.canvas-panel__flow')!.contains(field())).toBe(true);
    expect([field().className, field().placeholder]).toEqual(['canvas-panel__find', 'Find item']);
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();

    await user.type(field(), 'MENU');
    // The id, then the file's name where it differs; the 'menu' image is named Menu-Loop.mp4 too.
    expect(results(container)).toEqual([
      ['BUTTON', 'canvas-panel__find-result canvas-panel__find-result--active', 'menu menu.png'],
      ['BUTTON', 'canvas-panel__find-result', 'menu Menu-Loop.mp4'],
    ]);
    await user.clear(field());
    await user.type(field(), 'loop');
    expect(listed(container)).toEqual(['loop loop.mp4', 'menu Menu-Loop.mp4']);
    await user.clear(field());
    await user.type(field(), 'Thanks');
    expect(listed(container)).toEqual(['thanks.png']);
    await user.type(field(), 'x');
    expect(results(container)).toEqual([['DIV', 'canvas-panel__find-empty', 'No item matches']]);
    await user.clear(field());
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();
  });

  it('lists no more than 20', async () => {
    const user = userEvent.setup();
    const { container } = renderCanvas({ items });
    await user.type(field(), 'clip');
    expect(listed(container)).toEqual(Array.from({ length: 20 }, (_, i) => `clip ${i} clip-${i}.mp4`));
  });

  it('focuses the node of the very item clicked and closes the list', async () => {
    const user = userEvent.setup();
    const { container, props } = renderCanvas({ items });
    await user.type(field(), 'menu');
    await user.click(screen.getByRole('button', { name: 'menu Menu-Loop.mp4' }));
    expect(props.onFocusNode).toHaveBeenCalledExactlyOnceWith('menu#2');
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();
    // The text stays: the field opens the list again when it takes the keyboard.
    expect(field().value).toBe('menu');
    fireEvent.blur(field());
    fireEvent.focus(field());
    expect(listed(container)).toHaveLength(2);
  });

  it('answers the keys a list of choices answers', async () => {
    const user = userEvent.setup();
    const { container, props } = renderCanvas({ items });
    const active = () => container.querySelector('.canvas-panel__find-result--active')?.textContent;
    await user.type(field(), 'o');
    expect(listed(container)).toEqual(['intro intro.mp4', 'loop loop.mp4', 'menu Menu-Loop.mp4']);
    expect(active()).toBe('intro intro.mp4');
    await user.keyboard('{ArrowDown}');
    expect(active()).toBe('loop loop.mp4');
    expect(field().getAttribute('aria-activedescendant')).toBe(
      container.querySelector('.canvas-panel__find-result--active')!.id,
    );
    await user.keyboard('{ArrowUp}{ArrowUp}');
    // From the first, up goes round to the last, and down from the last to the first.
    expect(active()).toBe('menu Menu-Loop.mp4');
    await user.keyboard('{ArrowDown}');
    expect(active()).toBe('intro intro.mp4');
    // Typing on starts again at the first match.
    await user.keyboard('{ArrowDown}o');
    expect(listed(container)).toEqual(['loop loop.mp4', 'menu Menu-Loop.mp4']);
    expect(active()).toBe('loop loop.mp4');

    await user.keyboard('{Escape}');
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();
    expect(field().value).toBe('oo');
    await user.keyboard('{ArrowDown}');
    expect(listed(container)).toHaveLength(2);
    await user.keyboard('{Enter}');
    expect(props.onFocusNode).toHaveBeenCalledExactlyOnceWith('loop');
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();
    expect(document.activeElement).toBe(field());

    await user.keyboard('{Escape}');
    expect(field().value).toBe('');
    // Enter with nothing listed chooses nothing.
    await user.type(field(), 'zz{Enter}');
    expect(props.onFocusNode).toHaveBeenCalledOnce();
  });

  it('closes the list on a press outside it, not on one inside it', async () => {
    const user = userEvent.setup();
    const { container } = renderCanvas({ items });
    await user.type(field(), 'intro');
    fireEvent.mouseDown(container.querySelector('.canvas-panel__find-list')!);
    expect(listed(container)).toEqual(['intro intro.mp4']);
    fireEvent.mouseDown(container.querySelector('.canvas-panel__flow')!);
    expect(container.querySelector('.canvas-panel__find-list')).toBeNull();
  });
});
