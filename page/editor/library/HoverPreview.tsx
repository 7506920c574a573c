import type { MediaKind } from '../../model/types';
import { useVideoThumbnail } from '../media/useVideoThumbnail';

/** The room that placement keeps for the preview, in pixels. */
export const PREVIEW_SIZE = 240;
/** How far the preview stays from the pointer, in pixels. */
export const PREVIEW_OFFSET = 16;

export interface PreviewState {
  src: string;
  kind: MediaKind;
  /** The anchor, in window coordinates. */
  x: number;
  y: number;
  /** Open to the left of (above) the anchor, because the window's edge is near. */
  flipX: boolean;
  flipY: boolean;
}

/** Where the preview of an entry opens for a pointer at (cx, cy) in a window of width × height. */
export function placePreview(
  pointer: { cx: number; cy: number },
  window: { width: number; height: number },
): Pick<PreviewState, 'x' | 'y' | 'flipX' | 'flipY'> {
  const room = PREVIEW_SIZE + PREVIEW_OFFSET;
  const flipX = window.width - pointer.cx < room;
  const flipY = window.height - pointer.cy < room;
  return {
    x: flipX ? pointer.cx - PREVIEW_OFFSET : pointer.cx + PREVIEW_OFFSET,
    y: flipY ? pointer.cy - PREVIEW_OFFSET : pointer.cy + PREVIEW_OFFSET,
    flipX,
    flipY,
  };
}

export interface HoverPreviewProps {
  preview: PreviewState | null;
}

export function HoverPreview({ preview }: HoverPreviewProps) {
  // Only videos need a thumbnail; images show their own file.
  const thumbnail = useVideoThumbnail(preview?.kind === 'video' ? preview.src : null);
  if (!preview) return null;
  const picture = preview.kind === 'image' ? preview.src : thumbnail;
  const shift = `translate(${preview.flipX ? '-100%' : '0'}, ${preview.flipY ? '-100%' : '0'})`;
  return (
    <div
      className="library-panel__preview"
      style={{ left: preview.x, top: preview.y, transform: shift }}
      aria-hidden="true"
    >
      {picture ? (
        <img src={picture} alt="" />
      ) : (
        <div className="library-panel__preview-loading">
          {picture === null ? 'Preview unavailable' : 'Loading preview…'}
        </div>
      )}
    </div>
  );
}
