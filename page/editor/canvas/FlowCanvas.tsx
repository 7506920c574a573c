import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';
import {
  applyNodeChanges,
  Background,
  BackgroundVariant,
  ControlButton,
  Controls,
  getViewportForBounds,
  PanOnScrollMode,
  ReactFlow,
  useReactFlow,
  useStore,
  useStoreApi,
  type NodeChange,
  type NodeMouseHandler,
  type OnNodeDrag,
  type Rect,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import type { Item, Point } from '../../model/types';
import type { DerivedData } from './derivedData';
import type { GradientEdgeRecord } from './edges';
import { orderItems } from '../../model/graph';
import type { KeyLookup } from '../../model/growingMap';
import { listFacts } from '../../model/listFacts';
import { NODE_HEIGHT, NODE_WIDTH, type ItemNode, type NodeInputs } from './nodes';
import { GradientEdge } from './GradientEdge';
import { areaAroundViewOf, sameArea, viewRect } from './inView';
import { PlaylistItemNode } from './PlaylistItemNode';

/** Asks the canvas to bring one node into view; a new nonce asks again for the same id. */
export interface FocusRequest {
  /** The node id. */
  id: string;
  nonce: number;
}

/** Where the canvas reads the node of the item a rehearsal plays (null: none), and hears of its changes. */
export interface PlayingNode {
  subscribe: (listener: () => void) => () => void;
  get: () => string | null;
}

const notPlaying: PlayingNode = { subscribe: () => () => {}, get: () => null };

/** What the canvas itself shows and reports; the panel around it adds the drop and the status bar. */
export interface FlowCanvasInputs {
  playRoot: string;
  /** The document's items, in document order. */
  items: readonly Item[];
  /** The document's play_start, possibly empty. */
  playStart: string;
  /**
   * Node id → top-left corner of the node; items without an entry are laid out by the canvas.
   * A node's id is its item's id unless the id is shared (`nodeIdsOf`).
   */
  positions: KeyLookup<string, Point>;
  /** The selected item's node id. */
  selectedId: string | null;
  /**
   * The node of the item a rehearsal plays, ringed and kept in view as it changes. Read from its
   * source by the canvas alone: a change of item redraws the canvas, not the editor around it.
   */
  playing?: PlayingNode;
  focusRequest: FocusRequest | null;
  zoomToFitNonce: number;
  /** What is derived from the open document, the editor's one instance (`createDerivedData`). */
  derived: DerivedData;
  /** Reports node ids. */
  onMoveItem: (nodeId: string, point: Point) => void;
  onSelect: (nodeId: string | null) => void;
}

export interface FlowCanvasProps extends FlowCanvasInputs {
  /** Called once the canvas is set up and has fitted its nodes into view. */
  onReady?: () => void;
}

// Module-level, so the canvas never sees a new identity and never re-mounts nodes or edges.
const nodeTypes = { playlistItem: PlaylistItemNode };
const edgeTypes = { gradient: GradientEdge };
const proOptions = { hideAttribution: true };
const noNodes: ItemNode[] = [];
const noEdges: GradientEdgeRecord[] = [];

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
export const FOCUS_MAX_ZOOM = 1.2;
export const FIT_DURATION_MS = 350;
// A tenth of the view on every side.
const FIT_PADDING = '10%';

const nodeSize = (node: ItemNode) => ({
  width: node.measured?.width ?? NODE_WIDTH,
  height: node.measured?.height ?? NODE_HEIGHT,
});

/** The box around the nodes, from their positions and sizes (measured, else declared); null for none. */
function nodeBounds(nodes: readonly ItemNode[]): Rect | null {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const node of nodes) {
    const { x, y } = node.position;
    const { width, height } = nodeSize(node);
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x + width);
    bottom = Math.max(bottom, y + height);
  }
  return left === Infinity ? null : { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * Fits the view to some of the canvas's nodes (all when no ids are given), from their positions
 * and sizes (measured, else declared). The canvas's own fit is queued until nodes are measured
 * again, which nodes out of view never are: it would land later, in the middle of whatever the
 * user does next.
 */
function useFitTo(nodesRef: { current: readonly ItemNode[] }) {
  const store = useStoreApi();
  const { setViewport } = useReactFlow();
  return useCallback(
    (ids: readonly string[] | null, maxZoom: number, duration: number): boolean => {
      const { width, height } = store.getState();
      if (!width || !height) return false;
      const wanted = ids ? new Set(ids) : null;
      const bounds = nodeBounds(wanted ? nodesRef.current.filter((node) => wanted.has(node.id)) : nodesRef.current);
      if (!bounds) return false;
      void setViewport(getViewportForBounds(bounds, width, height, MIN_ZOOM, maxZoom, FIT_PADDING), { duration });
      return true;
    },
    [store, setViewport, nodesRef],
  );
}

/** Answers `test` of a node's box against the view's rectangle; false for no node or no view. */
function useNodeAgainstView(nodesRef: { current: readonly ItemNode[] }, test: (node: Rect, view: Rect) => boolean) {
  const store = useStoreApi();
  return useCallback(
    (id: string): boolean => {
      const { transform, width, height } = store.getState();
      const node = nodesRef.current.find((candidate) => candidate.id === id);
      if (!node || !width || !height) return false;
      return test({ ...node.position, ...nodeSize(node) }, viewRect(transform, width, height));
    },
    [store, nodesRef, test],
  );
}

/**
 * Whether a node lies within one view's width and height of the view. A glide to a node farther
 * away passes over the show zoomed far out, where each frame hands the canvas thousands of nodes
 * and edges: on a large show its frames are never drawn in time, and the view sits still for
 * seconds before it lands. Such a node is shown at once instead.
 */
const nearView = (node: Rect, view: Rect): boolean =>
  node.x + node.width >= view.x - view.width &&
  node.x <= view.x + 2 * view.width &&
  node.y + node.height >= view.y - view.height &&
  node.y <= view.y + 2 * view.height;

/** Whether the whole of a node is in the view. */
const withinView = (node: Rect, view: Rect): boolean =>
  node.x >= view.x &&
  node.y >= view.y &&
  node.x + node.width <= view.x + view.width &&
  node.y + node.height <= view.y + view.height;

/**
 * Centres the view on a node at the zoom the user chose, animated over `duration`: a change of
 * zoom would paint every node drawn afresh at each step of the glide.
 */
function useCentreOn(nodesRef: { current: readonly ItemNode[] }) {
  const store = useStoreApi();
  const { setViewport } = useReactFlow();
  return useCallback(
    (id: string, duration: number) => {
      const { transform, width, height } = store.getState();
      const node = nodesRef.current.find((candidate) => candidate.id === id);
      if (!node || !width || !height) return;
      const zoom = transform[2];
      const size = nodeSize(node);
      const centreX = node.position.x + size.width / 2;
      const centreY = node.position.y + size.height / 2;
      void setViewport({ x: width / 2 - centreX * zoom, y: height / 2 - centreY * zoom, zoom }, { duration });
    },
    [store, setViewport, nodesRef],
  );
}

/**
 * The first view of a show too large to fit at the smallest zoom: fitted, the view would stop at
 * that zoom over the circle's empty middle, so it shows the start item's node instead (the item
 * `play_start` leads to, else the first of the order), centred, at the smallest zoom. Answers
 * false when every node fits, and the ordinary fit applies.
 */
function useStartView(nodesRef: { current: readonly ItemNode[] }) {
  const store = useStoreApi();
  const { setViewport } = useReactFlow();
  return useCallback(
    (items: readonly Item[], playStart: string): boolean => {
      const { width, height } = store.getState();
      const nodes = nodesRef.current;
      const bounds = nodeBounds(nodes);
      if (!width || !height || !bounds) return false;
      if (bounds.width * MIN_ZOOM <= width && bounds.height * MIN_ZOOM <= height) return false;
      // The chain starts at what play_start resolves to; an unresolved start leaves document order.
      const startId = orderItems(items, playStart)[0];
      // One node per item, in item order: the start's node is its first bearer's.
      const start = nodes[items.findIndex((item) => item.id === startId)];
      if (!start) return false;
      const size = nodeSize(start);
      const centreX = start.position.x + size.width / 2;
      const centreY = start.position.y + size.height / 2;
      void setViewport({ x: width / 2 - centreX * MIN_ZOOM, y: height / 2 - centreY * MIN_ZOOM, zoom: MIN_ZOOM });
      return true;
    },
    [store, setViewport, nodesRef],
  );
}

/**
 * The canvas's changes laid over its copy of the nodes. A drag step changes one node: it is found
 * by index instead of walking the whole show, which the library's own function does.
 */
function applyChanges(
  changes: NodeChange<ItemNode>[],
  nodes: ItemNode[],
  indexOf: KeyLookup<string, number>,
): ItemNode[] {
  let patched: ItemNode[] | null = null;
  for (const change of changes) {
    if (change.type !== 'position' && change.type !== 'dimensions') return applyNodeChanges(changes, nodes);
    const index = indexOf.get(change.id);
    if (index === undefined || nodes[index]?.id !== change.id) return applyNodeChanges(changes, nodes);
    patched ??= [...nodes];
    patched[index] = applyNodeChanges([change], [patched[index]])[0];
  }
  return patched ?? nodes;
}

function FitIcon() {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" aria-hidden="true">
      <path d="M4 11V4h7v3H7v4H4Zm17-7h7v7h-3V7h-4V4ZM4 21h3v4h4v3H4v-7Zm21 4v-4h3v7h-7v-3h4Z" />
    </svg>
  );
}

function sameInputs(a: NodeInputs, b: NodeInputs): boolean {
  return (
    a.items === b.items &&
    a.playStart === b.playStart &&
    a.positions === b.positions &&
    a.selectedId === b.selectedId &&
    a.playingId === b.playingId &&
    a.playRoot === b.playRoot
  );
}

export function FlowCanvas({
  playRoot,
  items,
  playStart,
  positions,
  selectedId,
  playing = notPlaying,
  focusRequest,
  zoomToFitNonce,
  derived,
  onMoveItem,
  onSelect,
  onReady,
}: FlowCanvasProps) {
  const nodesRef = useRef<readonly ItemNode[]>([]);
  const fitTo = useFitTo(nodesRef);
  const playingId = useSyncExternalStore(playing.subscribe, playing.get);
  // Nothing is handed to the canvas before the first fit: drawn at the initial view, a large
  // show would mount every long edge that crosses it only to drop them a moment later.
  const [fitted, setFitted] = useState(false);

  // The canvas's own copy of the nodes, so a drag moves a node at once; rebuilt from the inputs
  // whenever they change (during the render, so the canvas never draws a stale copy).
  const inputs: NodeInputs = { playRoot, items, playStart, positions, selectedId, playingId };
  const [built, setBuilt] = useState<{ inputs: NodeInputs; nodes: ItemNode[] }>(() => ({
    inputs,
    nodes: derived.nodes([], inputs),
  }));
  let nodes = built.nodes;
  if (!sameInputs(built.inputs, inputs)) {
    nodes = derived.nodes(built.nodes, inputs);
    setBuilt({ inputs, nodes });
  }
  // The fits read the nodes once this render is committed: from its layout effects on, before any
  // effect or callback that fits the view can run.
  useLayoutEffect(() => {
    nodesRef.current = nodes;
  }, [nodes]);
  const edges = useMemo(() => derived.edges(items), [derived, items]);
  // What the canvas library is given: only the part of the show around the view (see inView).
  const area = useStore(areaAroundViewOf, sameArea);
  const shown = useMemo(
    () => (fitted ? derived.elementsInArea(nodes, edges, area) : null),
    [fitted, derived, nodes, edges, area],
  );

  const onNodesChange = useCallback((changes: NodeChange<ItemNode>[]) => {
    const update = () =>
      setBuilt((current) => ({
        ...current,
        nodes: applyChanges(changes, current.nodes, listFacts(current.inputs.items).nodeIndex),
      }));
    // A drag step is drawn in the frame after the pointer moved: rendered at once, the canvas's
    // store takes the moved node in the same task instead of one scheduled task (and often one
    // frame) later. Other changes come from the canvas's own effects, where that is not allowed.
    if (changes.some((change) => change.type === 'position' && change.dragging)) flushSync(update);
    else update();
  }, []);

  const onNodeClick: NodeMouseHandler<ItemNode> = useCallback((_event, node) => onSelect(node.id), [onSelect]);
  const onPaneClick = useCallback(() => onSelect(null), [onSelect]);
  const onNodeDragStop: OnNodeDrag<ItemNode> = useCallback(
    (_event, node) => onMoveItem(node.id, { x: node.position.x, y: node.position.y }),
    [onMoveItem],
  );

  // Read once the canvas is set up, which is after a commit; held in refs so that onInit keeps one
  // identity whatever the document and the callback become.
  const onReadyRef = useRef(onReady);
  const showRef = useRef({ items, playStart });
  useLayoutEffect(() => {
    onReadyRef.current = onReady;
    showRef.current = { items, playStart };
  }, [onReady, items, playStart]);
  const startView = useStartView(nodesRef);
  const onInit = useCallback(() => {
    // Nodes carry their declared size from the start, so the fit needs no drawing of them.
    if (!startView(showRef.current.items, showRef.current.playStart)) fitTo(null, MAX_ZOOM, 0);
    setFitted(true);
    onReadyRef.current?.();
  }, [fitTo, startView]);

  const isNearView = useNodeAgainstView(nodesRef, nearView);
  useEffect(() => {
    if (focusRequest) fitTo([focusRequest.id], FOCUS_MAX_ZOOM, isNearView(focusRequest.id) ? FIT_DURATION_MS : 0);
  }, [focusRequest, fitTo, isNearView]);

  // The item a rehearsal plays stays in view: the view glides to it as to a found item when it is
  // not already in view, keeping the zoom, so a user who zoomed out to watch the show keeps that.
  const isWithinView = useNodeAgainstView(nodesRef, withinView);
  const centreOn = useCentreOn(nodesRef);
  useEffect(() => {
    if (!fitted || playingId === null || isWithinView(playingId)) return;
    centreOn(playingId, isNearView(playingId) ? FIT_DURATION_MS : 0);
  }, [fitted, playingId, centreOn, isNearView, isWithinView]);

  const fittedNonce = useRef(zoomToFitNonce);
  useEffect(() => {
    if (zoomToFitNonce === fittedNonce.current) return;
    fittedNonce.current = zoomToFitNonce;
    if (zoomToFitNonce > 0) fitTo(null, MAX_ZOOM, FIT_DURATION_MS);
  }, [zoomToFitNonce, fitTo]);

  const onFitButton = useCallback(() => fitTo(null, MAX_ZOOM, 0), [fitTo]);

  return (
    <ReactFlow<ItemNode>
      nodes={shown ? shown.nodes : noNodes}
      edges={shown ? shown.edges : noEdges}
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
      // From the press on, so the node stays under the pointer instead of trailing it by the
      // first movement.
      nodeDragThreshold={0}
      proOptions={proOptions}
    >
      <Background variant={BackgroundVariant.Dots} gap={20} />
      <Controls showInteractive={false} showFitView={false} position="bottom-left">
        <ControlButton
          className="react-flow__controls-fitview"
          onClick={onFitButton}
          title="Fit View"
          aria-label="Fit View"
        >
          <FitIcon />
        </ControlButton>
      </Controls>
    </ReactFlow>
  );
}
