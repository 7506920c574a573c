import { memo, useCallback, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { mediaUrl } from '../../bridge/client';
import type { LibraryDragPayload, MediaFile, MediaKind, ScanResult } from '../../model/types';
import { LIBRARY_DRAG_TYPE } from '../media/dragPayload';
import { filterFiles, prepareFilter, type Filtered } from './filter';
import { HoverPreview, placePreview, type PreviewState } from './HoverPreview';

const SECTIONS: readonly { kind: MediaKind; title: string; icon: string; folder: string }[] = [
  { kind: 'video', title: 'Videos', icon: '🎬', folder: 'videos/' },
  { kind: 'image', title: 'Images', icon: '🖼️', folder: 'images/' },
];

type Hover = (file: MediaFile, kind: MediaKind, event: MouseEvent) => void;

interface EntryProps {
  file: MediaFile;
  kind: MediaKind;
  icon: string;
  placed: boolean;
  onHover: Hover;
  onLeave: () => void;
  /** Its place in a windowed list (from 1) and the list's length, for assistive technology. */
  position?: { index: number; of: number };
}

// One entry re-renders only when its own file or placed mark changes, so that a library of
// thousands of files stays cheap to redraw while the pointer moves and the document changes.
const LibraryEntry = memo(function LibraryEntry({ file, kind, icon, placed, onHover, onLeave, position }: EntryProps) {
  const startDrag = (event: DragEvent) => {
    const payload: LibraryDragPayload = { relativePath: file.relative_path, kind };
    event.dataTransfer.setData(LIBRARY_DRAG_TYPE, JSON.stringify(payload));
    event.dataTransfer.effectAllowed = 'copy';
    // A preview floating over the canvas would hide the drop target.
    onLeave();
  };
  return (
    <li
      className={placed ? 'library-panel__item library-panel__item--placed' : 'library-panel__item'}
      draggable
      onDragStart={startDrag}
      onMouseEnter={(event) => onHover(file, kind, event)}
      onMouseMove={(event) => onHover(file, kind, event)}
      onMouseLeave={onLeave}
      aria-posinset={position?.index}
      aria-setsize={position?.of}
    >
      <span className="library-panel__item-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="library-panel__item-name">{file.name}</span>
      {placed ? <span className="library-panel__item-check">✓</span> : null}
    </li>
  );
});

interface SectionProps {
  section: (typeof SECTIONS)[number];
  /** The scan's files of this section. */
  files: readonly MediaFile[];
  /** The indices of the files the filter lets through, in order; null without a filter. */
  shown: Uint32Array | null;
  placedFiles: ReadonlySet<string>;
  onHover: Hover;
  onLeave: () => void;
  /** The panel's scrolling box, which windowed lists follow. */
  scroller: HTMLElement | null;
}

/** Lists longer than this draw only the entries in view; shorter ones draw every entry. */
export const WINDOWED_LIST_MIN = 200;
/** Entries drawn beyond each edge of the view, so a quick scroll shows no gap. */
const OVERSCAN = 20;
/** An entry's height before one has been measured (padding, one line of .83rem text). */
const ENTRY_HEIGHT = 28;

interface ListLayout {
  /** Where the list starts inside the scroller's content. */
  top: number;
  entryHeight: number;
}

/** The entries drawn: from `start` up to, not including, `end`. */
interface Range {
  start: number;
  end: number;
}

/**
 * The entries of a list in the scroller's view, with OVERSCAN more on each side; `layout.top` is
 * where the list starts in the scroller's content and every entry is `layout.entryHeight` high.
 */
export function rangeInView(
  count: number,
  layout: ListLayout,
  view: { readonly scrollTop: number; readonly clientHeight: number },
): Range {
  const viewTop = view.scrollTop - layout.top;
  const start = Math.max(0, Math.min(count, Math.floor(viewTop / layout.entryHeight) - OVERSCAN));
  const end = Math.max(
    start,
    Math.min(count, Math.ceil((viewTop + view.clientHeight) / layout.entryHeight) + OVERSCAN),
  );
  return { start, end };
}

/**
 * Which entries of a long list are in the scroller's view. The list keeps the height of all its
 * entries, so the scroll bar tells the library's real length; thousands of files then cost no
 * more to open, scroll or redraw than a screenful. Every entry is one line of the same height,
 * so the window follows from the scroll offset alone, with no work per entry of the list.
 */
function useListWindow(count: number, scroller: HTMLElement | null) {
  const listRef = useRef<HTMLUListElement>(null);
  const windowed = count >= WINDOWED_LIST_MIN;
  const [layout, setLayout] = useState<ListLayout>({ top: 0, entryHeight: ENTRY_HEIGHT });
  const [range, setRange] = useState<Range>({ start: 0, end: Math.min(count, OVERSCAN) });

  // The window moves when the panel scrolls or changes size, and when the list's place or the
  // entries' height changes; only a different window redraws.
  useLayoutEffect(() => {
    if (!windowed || !scroller) return;
    const update = () =>
      setRange((old) => {
        const next = rangeInView(count, layout, scroller);
        return next.start === old.start && next.end === old.end ? old : next;
      });
    update();
    scroller.addEventListener('scroll', update, { passive: true });
    const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    resizes?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', update);
      resizes?.disconnect();
    };
  }, [windowed, scroller, count, layout]);

  const start = windowed ? Math.min(range.start, count) : 0;
  const end = windowed ? Math.min(range.end, count) : count;

  // The list's place moves when what is above it changes, and an entry's height follows the
  // font: both are read again whenever other entries are drawn, and only a change redraws.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!windowed || !scroller || !list) return;
    const measured = list.querySelector<HTMLElement>('.library-panel__item')?.getBoundingClientRect().height;
    const top =
      list.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop;
    setLayout((old) => {
      const entryHeight = measured && measured > 0 ? measured : old.entryHeight;
      // Sub-pixel wobble of the list's place must not redraw it again and again.
      return Math.abs(old.top - top) < 0.5 && old.entryHeight === entryHeight ? old : { top, entryHeight };
    });
  }, [windowed, scroller, count, start, end]);

  if (!windowed) return { listRef, start: 0, end: count, style: undefined };
  const style = {
    // The entries above the window become padding; the list's height stays that of all entries.
    paddingTop: start * layout.entryHeight,
    height: count * layout.entryHeight,
    boxSizing: 'border-box' as const,
  };
  return { listRef, start, end, style };
}

const LibrarySection = memo(function LibrarySection({
  section,
  files,
  shown,
  placedFiles,
  onHover,
  onLeave,
  scroller,
}: SectionProps) {
  const count = shown === null ? files.length : shown.length;
  const { listRef, start, end, style } = useListWindow(count, scroller);
  const entries: { index: number; file: MediaFile }[] = [];
  for (let index = start; index < end; index++)
    entries.push({ index, file: files[shown === null ? index : shown[index]] });
  return (
    <section className="library-panel__section">
      <div className="library-panel__section-title">
        {section.title}{' '}
        <span className="library-panel__count">
          {shown === null ? files.length : `${shown.length} of ${files.length}`}
        </span>
      </div>
      {count === 0 ? (
        <p className="library-panel__empty">{shown === null ? `No files in ${section.folder}` : 'No match'}</p>
      ) : (
        <ul className="library-panel__list" ref={listRef} style={style}>
          {entries.map(({ index, file }) => (
            <LibraryEntry
              key={`${index}:${file.relative_path}`}
              file={file}
              kind={section.kind}
              icon={section.icon}
              placed={placedFiles.has(file.relative_path)}
              onHover={onHover}
              onLeave={onLeave}
              position={style ? { index: index + 1, of: count } : undefined}
            />
          ))}
        </ul>
      )}
    </section>
  );
});

/** The files of a list that the filter lets through, narrowed from the last keystroke's. */
function useFiltered(files: readonly MediaFile[], filter: string): Uint32Array | null {
  const [last, setLast] = useState<Filtered & { files: readonly MediaFile[] }>(() => ({
    files,
    filter,
    shown: filterFiles(files, filter),
  }));
  if (last.files === files && last.filter === filter) return last.shown;
  const shown = filterFiles(files, filter, last.files === files ? last : undefined);
  // Kept for the next keystroke; React renders the panel again at once, before anything is drawn.
  setLast({ files, filter, shown });
  return shown;
}

export interface LibraryPanelProps {
  playRoot: string;
  scan: ScanResult;
  /** The `file` values of all items. */
  placedFiles: ReadonlySet<string>;
}

export function LibraryPanel({ playRoot, scan, placedFiles }: LibraryPanelProps) {
  const [preview, setPreview] = useState<PreviewState | null>(null);

  const hover = useCallback<Hover>(
    (file, kind, event) => {
      const place = placePreview(
        { cx: event.clientX, cy: event.clientY },
        { width: window.innerWidth, height: window.innerHeight },
      );
      setPreview({ src: mediaUrl(playRoot, file.relative_path), kind, ...place });
    },
    [playRoot],
  );
  const leave = useCallback(() => setPreview(null), []);
  // State for the sections, which start following the scroller once it exists; a ref as well for
  // the filter, which scrolls it.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const holdScroller = useCallback((element: HTMLDivElement | null) => {
    scrollerRef.current = element;
    setScroller(element);
  }, []);

  const [filter, setFilter] = useState('');
  const videos = useFiltered(scan.videos, filter);
  const images = useFiltered(scan.images, filter);
  const changeFilter = (text: string) => {
    // Results are read from their start, wherever the panel was scrolled to; scrolled before the
    // lists are drawn again, so that long ones draw the window at the top at once.
    if (scrollerRef.current) scrollerRef.current.scrollTop = 0;
    setFilter(text);
  };
  const prepare = useCallback(() => {
    prepareFilter(scan.videos);
    prepareFilter(scan.images);
  }, [scan]);

  return (
    <div className="library-panel" ref={holdScroller}>
      <div className="library-panel__top">
        <div className="library-panel__header">Library</div>
        <input
          type="search"
          className="library-panel__filter"
          placeholder="Filter"
          aria-label="Filter the library"
          value={filter}
          spellCheck={false}
          autoComplete="off"
          onFocus={prepare}
          onChange={(event) => changeFilter(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && filter !== '') {
              event.preventDefault();
              changeFilter('');
            }
          }}
        />
      </div>
      {SECTIONS.map((section) => (
        <LibrarySection
          key={section.kind}
          section={section}
          files={section.kind === 'video' ? scan.videos : scan.images}
          shown={section.kind === 'video' ? videos : images}
          placedFiles={placedFiles}
          onHover={hover}
          onLeave={leave}
          scroller={scroller}
        />
      ))}
      <HoverPreview preview={preview} />
    </div>
  );
}
