// The open document and its selection: the editor's state, each of the user's edits as one step
// of it, the requests to bring a node into view, and what the panels are shown of the document.

import { useCallback, useMemo, useRef, useState } from 'react';
import { mediaUrl } from '../bridge/client';
import { createDerivedData, type CanvasPlaces, type DerivedData } from '../editor/canvas/derivedData';
import type { FocusRequest } from '../editor/canvas/FlowCanvas';
import {
  deleteSelected as deleteSelectedItem,
  dropItem,
  editSelected,
  focusItem as focusItemId,
  initialEditorState,
  moveNode,
  selectNode,
  startAtSelected,
  type EditorState,
} from '../model/editorState';
import type {
  Item,
  ItemPatch,
  LibraryDragPayload,
  PlaylistFile,
  Point,
  ScanResult,
  ValidationIssue,
} from '../model/types';

export interface EditedDocumentOptions {
  playlist: PlaylistFile;
  /** The document is a kept copy of unsaved changes: it opens marked unsaved. */
  restored: boolean;
  scan: ScanResult;
}

export interface EditedDocument {
  /** The state this render shows. */
  state: EditorState;
  /**
   * The state with every change applied, also one not yet rendered: what a flow that runs across
   * awaits (save, guard, close request) acts on, so that it never acts on an outdated value.
   */
  latest: () => EditorState;
  /** Applies a step to the latest state; a step that answers the same state changes nothing. */
  change: (step: (current: EditorState) => EditorState) => void;
  /** Everything derived from this document, each piece worked out from its last result after an edit. */
  derived: DerivedData;
  issues: ValidationIssue[];
  placedFiles: ReadonlySet<string>;
  /** The positions and the selection by node id, as the canvas names them. */
  places: CanvasPlaces;
  selectedItem: Item | null;
  /** Whether the selected item's id is the document's play_start, exactly. */
  selectedIsStart: boolean;
  focusRequest: FocusRequest | null;
  // The user's edits, as the panels report them.
  createItem: (payload: LibraryDragPayload, point: Point) => void;
  /** Takes a node id. */
  moveItem: (nodeId: string, point: Point) => void;
  select: (nodeId: string | null) => void;
  /** Selects and brings into view the item that an id leads to (from the issue list). */
  focusItem: (id: string) => void;
  /** Selects and brings into view one node (from the find field). */
  focusNode: (nodeId: string) => void;
  /** Answers why the edit was refused, or null once it is made. */
  updateSelected: (patch: ItemPatch) => string | null;
  makeSelectedStart: () => void;
  deleteSelected: () => void;
}

export function useEditedDocument({ playlist, restored, scan }: EditedDocumentOptions): EditedDocument {
  const [state, setState] = useState<EditorState>(() => ({ ...initialEditorState(playlist), unsaved: restored }));
  // Each change is applied here first, and rendered after.
  const latestState = useRef(state);
  const change = useCallback((step: (current: EditorState) => EditorState) => {
    const value = step(latestState.current);
    if (value === latestState.current) return;
    latestState.current = value;
    setState(value);
  }, []);
  const latest = useCallback(() => latestState.current, []);

  const [focusRequest, setFocusRequest] = useState<FocusRequest | null>(null);

  const { document, keys, selected } = state;
  // Everything derived from this document, each piece worked out from its last result after an
  // edit: the check, the files placed, and the canvas's places, nodes and edges.
  const [derived] = useState(() => createDerivedData(mediaUrl));
  const issues = useMemo(() => derived.issues(document, scan), [derived, document, scan]);
  const placedFiles = useMemo(() => derived.placedFiles(document.playlist), [derived, document.playlist]);
  const places = useMemo(() => derived.canvasPlaces(state), [derived, state]);
  const selectedAt = useMemo(() => (selected === null ? -1 : keys.indexOf(selected)), [keys, selected]);
  const selectedItem = selectedAt < 0 ? null : document.playlist[selectedAt];

  const createItem = useCallback(
    (payload: LibraryDragPayload, point: Point) => change((current) => dropItem(current, payload, point)),
    [change],
  );

  const moveItem = useCallback(
    (nodeId: string, point: Point) => change((current) => moveNode(current, nodeId, point)),
    [change],
  );

  const select = useCallback((nodeId: string | null) => change((current) => selectNode(current, nodeId)), [change]);

  const focusItem = useCallback(
    (id: string) => {
      let nodeId = id;
      change((current) => {
        const focused = focusItemId(current, id);
        nodeId = focused.nodeId;
        return focused.state;
      });
      setFocusRequest({ id: nodeId, nonce: Date.now() });
    },
    [change],
  );

  // The find field names the node of the very item chosen, even where several items share an id.
  const focusNode = useCallback(
    (nodeId: string) => {
      change((current) => selectNode(current, nodeId));
      setFocusRequest({ id: nodeId, nonce: Date.now() });
    },
    [change],
  );

  const updateSelected = useCallback(
    (patch: ItemPatch) => {
      let refused: string | null = null;
      change((current) => {
        const edit = editSelected(current, patch);
        refused = edit.refused;
        return edit.state;
      });
      return refused;
    },
    [change],
  );

  const makeSelectedStart = useCallback(() => change((current) => startAtSelected(current)), [change]);

  const deleteSelected = useCallback(() => change((current) => deleteSelectedItem(current)), [change]);

  return {
    state,
    latest,
    change,
    derived,
    issues,
    placedFiles,
    places,
    selectedItem,
    selectedIsStart: selectedItem !== null && selectedItem.id === document.play_start,
    focusRequest,
    createItem,
    moveItem,
    select,
    focusItem,
    focusNode,
    updateSelected,
    makeSelectedStart,
    deleteSelected,
  };
}
