import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  applyNodeChanges,
  Background,
  BackgroundVariant,
  Controls,
  PanOnScrollMode,
  ReactFlow,
  useReactFlow,
  type FitViewOptions,
  type NodeChange,
  type NodeMouseHandler,
  type OnNodeDrag,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { mediaUrl } from '../../shell/client';
import type { CanvasPanelProps } from '../../shell/types';
import { createEdgeBuilder } from '../edges';
import { createNodeBuilder, type ItemNode, type NodeInputs } from '../nodes';
import { GradientEdge } from './GradientEdge';
import { PlaylistItemNode } from './PlaylistItemNode';

export type FlowCanvasProps = Omit<CanvasPanelProps, 'issues' | 'onFocusItem' | 'onCreateItem'> & {
  /** Called once the canvas is set up and has fitted its nodes into view. */
  onReady?: () => void;
};

// Module-level, so the canvas never sees a new identity and never re-mounts nodes or edges.
const nodeTypes = { playlistItem: PlaylistItemNode };
const edgeTypes = { gradient: GradientEdge };
const proOptions = { hideAttribution: true };

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
export const FOCUS_MAX_ZOOM = 1.2;
export const FIT_DURATION_MS = 350;
// A tenth of the view on every side.
const FIT_PADDING = '10%';

const fitAll: FitViewOptions = { padding: FIT_PADDING, minZoom: MIN_ZOOM, maxZoom: MAX_ZOOM };
const fitAllAnimated: FitViewOptions = { ...fitAll, duration: FIT_DURATION_MS };

function sameInputs(a: NodeInputs, b: NodeInputs): boolean {
  return (
    a.items === b.items &&
    a.playStart === b.playStart &&
    a.positions === b.positions &&
    a.selectedId === b.selectedId &&
    a.playRoot === b.playRoot
  );
}

export function FlowCanvas({
  playRoot,
  items,
  playStart,
  positions,
  selectedId,
  focusRequest,
  zoomToFitNonce,
  onMoveItem,
  onSelect,
  onReady,
}: FlowCanvasProps) {
  const { fitView } = useReactFlow();
  const buildNodes = useMemo(() => createNodeBuilder(mediaUrl), []);
  const buildEdges = useMemo(() => createEdgeBuilder(), []);

  // The canvas's own copy of the nodes, so a drag moves a node at once; rebuilt from the inputs
  // whenever they change (during the render, so the canvas never draws a stale copy).
  const inputs: NodeInputs = { playRoot, items, playStart, positions, selectedId };
  const [built, setBuilt] = useState<{ inputs: NodeInputs; nodes: ItemNode[] }>(() => ({
    inputs,
    nodes: buildNodes([], inputs),
  }));
  let nodes = built.nodes;
  if (!sameInputs(built.inputs, inputs)) {
    nodes = buildNodes(built.nodes, inputs);
    setBuilt({ inputs, nodes });
  }
  const edges = useMemo(() => buildEdges(items), [buildEdges, items]);

  const onNodesChange = useCallback((changes: NodeChange<ItemNode>[]) => {
    setBuilt((current) => ({ ...current, nodes: applyNodeChanges(changes, current.nodes) }));
  }, []);

  const onNodeClick: NodeMouseHandler<ItemNode> = useCallback((_event, node) => onSelect(node.id), [onSelect]);
  const onPaneClick = useCallback(() => onSelect(null), [onSelect]);
  const onNodeDragStop: OnNodeDrag<ItemNode> = useCallback(
    (_event, node) => onMoveItem(node.id, { x: node.position.x, y: node.position.y }),
    [onMoveItem],
  );

  const hasNodes = items.length > 0;
  const hasNodesRef = useRef(hasNodes);
  hasNodesRef.current = hasNodes;
  const onReadyRef = useRef(onReady);
  onReadyRef.current = onReady;
  const onInit = useCallback(() => {
    // Nodes carry their declared size from the start, so the fit needs no drawing of them.
    if (hasNodesRef.current) void fitView(fitAll);
    onReadyRef.current?.();
  }, [fitView]);

  useEffect(() => {
    if (!focusRequest) return;
    void fitView({
      nodes: [{ id: focusRequest.id }],
      padding: FIT_PADDING,
      minZoom: MIN_ZOOM,
      maxZoom: FOCUS_MAX_ZOOM,
      duration: FIT_DURATION_MS,
    });
  }, [focusRequest, fitView]);

  const fittedNonce = useRef(zoomToFitNonce);
  useEffect(() => {
    if (zoomToFitNonce === fittedNonce.current) return;
    fittedNonce.current = zoomToFitNonce;
    if (zoomToFitNonce > 0) void fitView(fitAllAnimated);
  }, [zoomToFitNonce, fitView]);

  return (
    <ReactFlow<ItemNode>
      nodes={nodes}
      edges={edges}
      nodeTypes={nodeTypes}
      edgeTypes={edgeTypes}
      onNodesChange={onNodesChange}
      onNodeClick={onNodeClick}
      onPaneClick={onPaneClick}
      onNodeDragStop={onNodeDragStop}
      onInit={onInit}
      minZoom={MIN_ZOOM}
      maxZoom={MAX_ZOOM}
      nodesConnectable={false}
      elementsSelectable={false}
      nodesFocusable={false}
      edgesFocusable={false}
      deleteKeyCode={null}
      selectionKeyCode={null}
      multiSelectionKeyCode={null}
      panOnScroll
      panOnScrollMode={PanOnScrollMode.Free}
      panOnScrollSpeed={0.5}
      zoomOnScroll={false}
      zoomOnPinch
      zoomOnDoubleClick
      onlyRenderVisibleElements
      proOptions={proOptions}
    >
      <Background variant={BackgroundVariant.Dots} gap={20} />
      <Controls showInteractive={false} fitViewOptions={fitAll} position="bottom-left" />
    </ReactFlow>
  );
}
