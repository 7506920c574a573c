import { useCallback, useState, type DragEvent } from 'react';
import { ReactFlowProvider, useReactFlow } from '@xyflow/react';
import type { LibraryDragPayload, Point, ValidationIssue } from '../../model/types';
import { LIBRARY_DRAG_TYPE, parseLibraryDragPayload } from '../media/dragPayload';
import { FlowCanvas, type FlowCanvasInputs } from './FlowCanvas';
import { ItemFinder } from './ItemFinder';
import { ValidationStatusBar } from './ValidationStatusBar';
import { Spinner } from '../media/Spinner';

export interface CanvasPanelProps extends FlowCanvasInputs {
  issues: readonly ValidationIssue[];
  onCreateItem: (payload: LibraryDragPayload, point: Point) => void;
  onFocusItem: (id: string) => void;
  /** Selects the item of that node and brings the node into view (the find field's choice). */
  onFocusNode: (nodeId: string) => void;
}

/**
 * The graph of the playlist, the drop target for library media, a field over it to find an item
 * by, and the issue count below.
 */
export function CanvasPanel(props: CanvasPanelProps) {
  return (
    <ReactFlowProvider>
      <CanvasPanelBody {...props} />
    </ReactFlowProvider>
  );
}

function CanvasPanelBody({ issues, onFocusItem, onFocusNode, onCreateItem, ...canvasProps }: CanvasPanelProps) {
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
        <div
          className={
            canvasProps.items.length === 0
              ? 'canvas-panel__dropzone canvas-panel__dropzone--empty'
              : 'canvas-panel__dropzone'
          }
          onDragEnter={onDragOver}
          onDragOver={onDragOver}
          onDrop={onDrop}
        >
          <FlowCanvas {...canvasProps} onReady={onReady} />
          {/* Over the canvas, inside the drop zone: a file dropped on the field still lands. */}
          <ItemFinder items={canvasProps.items} onFocusNode={onFocusNode} />
          {canvasProps.items.length === 0 && (
            <div className="canvas-panel__empty-hint">Drag files from the Library to place them here</div>
          )}
        </div>
        {!ready && (
          <div className="canvas-panel__loading">
            <Spinner className="canvas-panel__loading-spinner" />
            <span>Loading canvas…</span>
          </div>
        )}
      </div>
      <ValidationStatusBar issues={issues} onFocusItem={onFocusItem} />
    </div>
  );
}
