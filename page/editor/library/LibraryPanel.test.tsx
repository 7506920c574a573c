import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../../bridge/client';
import type { ScanResult } from '../../model/types';
import { LIBRARY_DRAG_TYPE } from '../media/dragPayload';
import { HoverPreview, placePreview, type PreviewState } from './HoverPreview';
import { LibraryPanel, rangeInView } from './LibraryPanel';
import { thumbnailCache } from '../media/useVideoThumbnail';

vi.mock('../../bridge/client');
const api = vi.mocked(client);

const scan: ScanResult = {
  videos: [
    { name: 'z.mp4', relative_path: 'videos/z.mp4' },
    { name: 'a.mp4', relative_path: 'videos/a.mp4' },
  ],
  images: [{ name: 'menu.png', relative_path: 'images/menu.png' }],
};

beforeEach(() => {
  api.mediaUrl.mockImplementation((root, relative) => `asset://localhost/${encodeURIComponent(`${root}/${relative}`)}`);
  vi.stubGlobal('innerWidth', 1000);
  vi.stubGlobal('innerHeight', 700);
});

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const sections = () =>
  [...document.querySelectorAll('.library-panel__section')].map((section) => ({
    title: section.querySelector('.library-panel__section-title')!.textContent,
    count: section.querySelector('.library-panel__count')!.textContent,
    entries: [...section.querySelectorAll('.library-panel__item')].map((entry) => [
      entry.querySelector('.library-panel__item-icon')!.textContent,
      entry.querySelector('.library-panel__item-name')!.textContent,
      entry.classList.contains('library-panel__item--placed'),
      entry.querySelector('.library-panel__item-check')?.textContent ?? null,
    ]),
    empty: section.querySelector('.library-panel__empty')?.textContent ?? null,
  }));

describe('library panel', () => {
  it('lists both sections in scan order, marking files that items use', () => {
    // A file used as a reversed file only is not in placedFiles, so it is not marked.
    render(<LibraryPanel playRoot="/show" scan={scan} placedFiles={new Set(['videos/a.mp4', 'images/other.png'])} />);
    expect(screen.getByText('Library').className).toBe('library-panel__header');
    expect(sections()).toEqual([
      {
        title: 'Videos 2',
        count: '2',
        entries: [
          ['🎬', 'z.mp4', false, null],
          ['🎬', 'a.mp4', true, '✓'],
        ],
        empty: null,
      },
      { title: 'Images 1', count: '1', entries: [['🖼️', 'menu.png', false, null]], empty: null },
    ]);
  });

  it('shows the empty lines and zero counts', () => {
    render(<LibraryPanel playRoot="/show" scan={{ videos: [], images: [] }} placedFiles={new Set()} />);
    expect(sections().map(({ count, empty, entries }) => [count, empty, entries.length])).toEqual([
      ['0', 'No files in videos/', 0],
      ['0', 'No files in images/', 0],
    ]);
  });

  it.each([
    ['z.mp4', { relativePath: 'videos/z.mp4', kind: 'video' }],
    ['menu.png', { relativePath: 'images/menu.png', kind: 'image' }],
  ])('drags %s with its payload, copy only', (name, payload) => {
    render(<LibraryPanel playRoot="/show" scan={scan} placedFiles={new Set(['videos/z.mp4'])} />);
    const entry = screen.getByText(name).closest('li')!;
    expect(entry.draggable).toBe(true);
    const data = new Map<string, string>();
    const dataTransfer = { setData: (type: string, value: string) => data.set(type, value), effectAllowed: 'all' };
    fireEvent.dragStart(entry, { dataTransfer });
    expect([...data.keys()]).toEqual([LIBRARY_DRAG_TYPE]);
    expect(JSON.parse(data.get(LIBRARY_DRAG_TYPE)!)).toEqual(payload);
    expect(dataTransfer.effectAllowed).toBe('copy');
  });

  it('follows the pointer with a preview of the entry and clears it on leaving', () => {
    render(<LibraryPanel playRoot="/show" scan={scan} placedFiles={new Set()} />);
    const entry = screen.getByText('menu.png').closest('li')!;
    fireEvent.mouseEnter(entry, { clientX: 100, clientY: 200 });
    const preview = document.querySelector<HTMLElement>('.library-panel__preview')!;
    expect([preview.style.left, preview.style.top]).toEqual(['116px', '216px']);
    expect(preview.querySelector('img')!.getAttribute('src')).toBe(api.mediaUrl('/show', 'images/menu.png'));
    fireEvent.mouseMove(entry, { clientX: 990, clientY: 690 });
    expect([preview.style.left, preview.style.top, preview.style.transform]).toEqual([
      '974px',
      '674px',
      'translate(-100%, -100%)',
    ]);
    fireEvent.mouseLeave(entry);
    expect(document.querySelector('.library-panel__preview')).toBeNull();
  });
});

describe('the filter', () => {
  const library: ScanResult = {
    videos: [
      { name: 'Intro.MP4', relative_path: 'videos/Intro.MP4' },
      { name: 'outro.mp4', relative_path: 'videos/outro.mp4' },
      { name: 'loop.mp4', relative_path: 'videos/loop.mp4' },
    ],
    images: [
      { name: 'intro-still.png', relative_path: 'images/intro-still.png' },
      { name: 'menu.png', relative_path: 'images/menu.png' },
    ],
  };
  const field = () => screen.getByRole('searchbox', { name: 'Filter the library' }) as HTMLInputElement;
  const shown = () =>
    sections().map(({ count, entries, empty }) => [
      count,
      empty ?? entries.map(([, name, , check]) => `${String(name)}${check === null ? '' : String(check)}`),
    ]);

  it('sits under the header, empty, and narrows both sections as it is typed into', async () => {
    const user = userEvent.setup();
    render(<LibraryPanel playRoot="/show" scan={library} placedFiles={new Set(['videos/Intro.MP4'])} />);
    expect(screen.getByText('Library').nextElementSibling).toBe(field());
    expect([field().className, field().placeholder, field().value]).toEqual(['library-panel__filter', 'Filter', '']);

    await user.type(field(), 'INTR');
    expect(shown()).toEqual([
      ['1 of 3', ['Intro.MP4✓']],
      ['1 of 2', ['intro-still.png']],
    ]);
    await user.type(field(), 'x');
    expect(shown()).toEqual([
      ['0 of 3', 'No match'],
      ['0 of 2', 'No match'],
    ]);
    await user.clear(field());
    expect(shown()).toEqual([
      ['3', ['Intro.MP4✓', 'outro.mp4', 'loop.mp4']],
      ['2', ['intro-still.png', 'menu.png']],
    ]);
  });

  it('empties on Escape', async () => {
    const user = userEvent.setup();
    render(<LibraryPanel playRoot="/show" scan={library} placedFiles={new Set()} />);
    await user.type(field(), 'menu');
    expect(shown()[1]).toEqual(['1 of 2', ['menu.png']]);
    await user.keyboard('{Escape}');
    expect(field().value).toBe('');
    expect(shown()[1]).toEqual(['2', ['intro-still.png', 'menu.png']]);
  });

  it('reads its results from the top: a change of the text scrolls the panel back up', async () => {
    const user = userEvent.setup();
    render(<LibraryPanel playRoot="/show" scan={library} placedFiles={new Set()} />);
    const panel = document.querySelector<HTMLElement>('.library-panel')!;
    for (const change of [() => user.type(field(), 'o'), () => user.keyboard('{Escape}')]) {
      panel.scrollTop = 300;
      await change();
      expect(panel.scrollTop).toBe(0);
    }
  });

  it('reads "No match" for a folder without files while it is set', async () => {
    const user = userEvent.setup();
    render(<LibraryPanel playRoot="/show" scan={{ videos: [], images: library.images }} placedFiles={new Set()} />);
    await user.type(field(), 'png');
    expect(shown()).toEqual([
      ['0 of 0', 'No match'],
      ['2 of 2', ['intro-still.png', 'menu.png']],
    ]);
  });

  it('leaves a filtered entry its drag payload and preview', async () => {
    const user = userEvent.setup();
    render(<LibraryPanel playRoot="/show" scan={library} placedFiles={new Set()} />);
    await user.type(field(), 'MEN');
    const entry = screen.getByText('menu.png').closest('li')!;
    const data = new Map<string, string>();
    fireEvent.dragStart(entry, { dataTransfer: { setData: (type: string, value: string) => data.set(type, value) } });
    expect(JSON.parse(data.get(LIBRARY_DRAG_TYPE)!)).toEqual({ relativePath: 'images/menu.png', kind: 'image' });
    fireEvent.mouseEnter(entry, { clientX: 10, clientY: 10 });
    expect(document.querySelector('.library-panel__preview')).not.toBeNull();
  });

  it('windows a long filtered list and counts what it holds', async () => {
    const user = userEvent.setup();
    const many = Array.from({ length: 3_000 }, (_, i) => ({
      name: `clip-${String(i).padStart(4, '0')}.mp4`,
      relative_path: `videos/clip-${i}.mp4`,
    }));
    render(<LibraryPanel playRoot="/show" scan={{ videos: many, images: [] }} placedFiles={new Set()} />);
    await user.type(field(), '-1');
    const list = document.querySelector<HTMLElement>('.library-panel__list')!;
    const entries = list.querySelectorAll('.library-panel__item');
    expect(sections()[0].count).toBe('1000 of 3000');
    // Only the first entries are drawn; the list keeps the height of all of them.
    expect(entries.length).toBeLessThan(100);
    expect(entries[0].getAttribute('aria-setsize')).toBe('1000');
    expect(entries[0].querySelector('.library-panel__item-name')!.textContent).toBe('clip-1000.mp4');
    expect(list.style.height).toBe(`${1000 * 28}px`);
  });
});

describe('the window of a long list', () => {
  // 150,000 entries of 28 px, the list starting 100 px down the panel's content, a view 560 px
  // (20 entries) high; 20 more entries are drawn beyond each edge of the view.
  const layout = { top: 100, entryHeight: 28 };
  it.each([
    ['at the top, the list below the view’s top edge', 0, { start: 0, end: 37 }],
    ['scrolled to the list’s start', 100, { start: 0, end: 40 }],
    [
      'in the middle: the entry at the view’s top edge and 20 before it',
      100 + 28 * 70_000,
      { start: 69_980, end: 70_040 },
    ],
    ['part-way into an entry: the one cut at each edge counts', 100 + 28 * 500 + 14, { start: 480, end: 541 }],
    ['at the list’s end', 100 + 28 * 150_000 - 560, { start: 149_960, end: 150_000 }],
    ['well past the list (a section below is in view)', 100 + 28 * 150_000 + 1000, { start: 150_000, end: 150_000 }],
  ])('%s', (_name, scrollTop, expected) => {
    expect(rangeInView(150_000, layout, { scrollTop, clientHeight: 560 })).toStrictEqual(expected);
  });

  it('draws nothing of an empty list and no more than the list holds', () => {
    expect(rangeInView(0, layout, { scrollTop: 0, clientHeight: 560 })).toStrictEqual({ start: 0, end: 0 });
    expect(rangeInView(5, layout, { scrollTop: 0, clientHeight: 560 })).toStrictEqual({ start: 0, end: 5 });
  });
});

describe('preview placement', () => {
  // Window 1000 × 700: the preview needs 256 px of room to open right of and below the pointer.
  it.each([
    [
      { cx: 744, cy: 100 },
      { x: 760, y: 116, flipX: false, flipY: false },
    ],
    [
      { cx: 745, cy: 100 },
      { x: 729, y: 116, flipX: true, flipY: false },
    ],
    [
      { cx: 100, cy: 444 },
      { x: 116, y: 460, flipX: false, flipY: false },
    ],
    [
      { cx: 100, cy: 445 },
      { x: 116, y: 429, flipX: false, flipY: true },
    ],
    [
      { cx: 999, cy: 699 },
      { x: 983, y: 683, flipX: true, flipY: true },
    ],
  ])('pointer %j → %j', (pointer, placement) => {
    expect(placePreview(pointer, { width: 1000, height: 700 })).toEqual(placement);
  });
});

describe('hover preview', () => {
  const at = (kind: 'video' | 'image'): PreviewState => ({
    src: 'asset://localhost/%2Fshow%2Fx',
    kind,
    x: 5,
    y: 6,
    flipX: false,
    flipY: false,
  });

  it('shows an image from its own file with an empty alternative text', () => {
    render(<HoverPreview preview={at('image')} />);
    const img = document.querySelector('.library-panel__preview img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt')]).toEqual(['asset://localhost/%2Fshow%2Fx', '']);
  });

  it.each<[string, string | null | undefined, string]>([
    ['"Loading preview…" while the thumbnail is looked up', undefined, 'Loading preview…'],
    ['"Preview unavailable" when there is none', null, 'Preview unavailable'],
  ])('says %s', async (_case, cached, text) => {
    const preview = { ...at('video'), src: `asset://localhost/%2F${text.length}.mp4` };
    if (cached !== undefined) thumbnailCache.set(preview.src, cached);
    // A frame grab that never finishes: the test page has no video decoding.
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    render(<HoverPreview preview={preview} />);
    await act(async () => {});
    expect(document.querySelector('.library-panel__preview-loading')!.textContent).toBe(text);
    expect(document.querySelector('.library-panel__preview img')).toBeNull();
  });

  it('shows a video thumbnail once there is one', () => {
    const preview = { ...at('video'), src: 'asset://localhost/%2Fthumb.mp4' };
    thumbnailCache.set(preview.src, 'data:image/jpeg;base64,AA');
    render(<HoverPreview preview={preview} />);
    expect(document.querySelector('.library-panel__preview img')!.getAttribute('src')).toBe(
      'data:image/jpeg;base64,AA',
    );
  });

  it('renders nothing without a preview', () => {
    render(<HoverPreview preview={null} />);
    expect(document.querySelector('.library-panel__preview')).toBeNull();
  });
});
