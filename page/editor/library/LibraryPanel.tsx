import { memo, useCallback, useState, type DragEvent, type MouseEvent } from 'react';
import { mediaUrl } from '../../shell/client';
import { LIBRARY_DRAG_TYPE, type LibraryDragPayload, type LibraryPanelProps, type MediaFile, type MediaKind } from '../../shell/types';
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
}

// One entry re-renders only when its own file or placed mark changes, so that a library of
// thousands of files stays cheap to redraw while the pointer moves and the document changes.
const LibraryEntry = memo(function LibraryEntry({ file, kind, icon, placed, onHover, onLeave }: EntryProps) {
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
  files: readonly MediaFile[];
  placedFiles: ReadonlySet<string>;
  onHover: Hover;
  onLeave: () => void;
}

const LibrarySection = memo(function LibrarySection({ section, files, placedFiles, onHover, onLeave }: SectionProps) {
  return (
    <section className="library-panel__section">
      <div className="library-panel__section-title">
        {section.title} <span className="library-panel__count">{files.length}</span>
      </div>
      {files.length === 0 ? (
        <p className="library-panel__empty">No files in {section.folder}</p>
      ) : (
        <ul className="library-panel__list">
          {files.map((file, index) => (
            <LibraryEntry
              key={`${index}:${file.relative_path}`}
              file={file}
              kind={section.kind}
              icon={section.icon}
              placed={placedFiles.has(file.relative_path)}
              onHover={onHover}
              onLeave={onLeave}
            />
          ))}
        </ul>
      )}
    </section>
  );
});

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

  return (
    <div className="library-panel">
      <div className="library-panel__header">Library</div>
      {SECTIONS.map((section) => (
        <LibrarySection
          key={section.kind}
          section={section}
          files={section.kind === 'video' ? scan.videos : scan.images}
          placedFiles={placedFiles}
          onHover={hover}
          onLeave={leave}
        />
      ))}
      <HoverPreview preview={preview} />
    </div>
  );
}
