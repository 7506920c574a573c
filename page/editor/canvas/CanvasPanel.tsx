import { useCallback, useState, type DragEvent } from 'react';
import { ReactFlowProvider, useReactFlow } from '@xyflow/react';
import type { Item, LibraryDragPayload, Point, ValidationIssue } from '../../model/types';
import { LIBRARY_DRAG_TYPE, parseLibraryDragPayload } from '../media/dragPayload';
import { FlowCanvas } from './FlowCanvas';
import { ValidationStatusBar } from './ValidationStatusBar';

/** Asks the canvas to bring one node into view; a new nonce asks again for the same id. */
export interface FocusRequest {
  /** The node id. */
  id: string;
  nonce: number;
}

export interface CanvasPanelProps {
  playRoot: string;
  /** The document's items, in document order. */
  items: readonly Item[];
  /** The document's play_start, possibly empty. */
  playStart: string;
  /**
   * Node id → top-left corner of the node; items without an entry are laid out by the canvas.
   * A node's id is its item's id unless the id is shared (`nodeIdsOf`).
   */
  positions: ReadonlyMap<string, Point>;
  /** The selected item's node id. */
  selectedId: string | null;
  focusRequest: FocusRequest | null;
  zoomToFitNonce: number;
  issues: readonly ValidationIssue[];
  onCreateItem: (payload: LibraryDragPayload, point: Point) => void;
  /** Reports node ids. */
  onMoveItem: (nodeId: string, point: Point) => void;
  onSelect: (nodeId: string | null) => void;
  onFocusItem: (id: string) => void;
}

/** The graph of the playlist, the drop target for library media, and the issue count below. */
export function CanvasPanel(props: CanvasPanelProps) {
  return (
    <ReactFlowProvider>
      <CanvasPanelBody {...props} />
    </ReactFlowProvider>
  );
}

function CanvasPanelBody({ issues, onFocusItem, onCreateItem, ...canvasProps }: CanvasPanelProps) {
  const { screenToFlowPosition } = useReactFlow();
  const [ready, setReady] = useState(false);
  const onReady = useCallback(() => setReady(true), []);

  const onDragOver = useCallback((event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  }, []);

  const onDrop = useCallback(
    (event: DragEvent) => {
      // Whatever was dropped, the web view must not open it.
      event.preventDefault();
      const payload = parseLibraryDragPayload(event.dataTransfer.getData(LIBRARY_DRAG_TYPE));
      if (!payload) return;
      onCreateItem(payload, screenToFlowPosition({ x: event.clientX, y: event.clientY }));
    },
    [onCreateItem, screenToFlowPosition],
  );

  return (
    <div className="canvas-panel">
      <div className="canvas-panel__flow">
        <div className="canvas-panel__dropzone" onDragEnter={onDragOver} onDragOver={onDragOver} onDrop={onDrop}>
          <FlowCanvas {...canvasProps} onReady={onReady} />
          {canvasProps.items.length === 0 && (
            <div className="canvas-panel__empty-hint">Drag files from the Library to place them here</div>
          )}
        </div>
        {!ready && (
          <div className="canvas-panel__loading">
            <div className="canvas-panel__loading-spinner" />
            <span>Loading canvas…</span>
          </div>
        )}
      </div>
      <ValidationStatusBar issues={issues} onFocusItem={onFocusItem} />
    </div>
  );
}
