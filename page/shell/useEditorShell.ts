// The editor's state and flows, apart from how they are drawn: the document and everything the
// user does to it, saving, the unsaved-changes guard and the ways of leaving.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  closeWindow,
  confirmDialog,
  destroyWindow,
  getAppVersion,
  onCloseRequested,
  savePlaylistFile,
  showMessage,
} from './client';
import { edition } from './edition';
import type {
  CanvasPanelProps,
  CanvasPoint,
  EditorShellProps,
  FocusRequest,
  InspectorPanelProps,
  ItemPatch,
  LibraryDragPayload,
  LibraryPanelProps,
} from './types';
import { placedFiles as placedFilesOf, savedCopy } from '../editor/document';
import {
  deleteSelected as deleteSelectedItem,
  dropItem,
  focusItem as focusItemId,
  initialEditorState,
  moveNode,
  nodeIdsFor,
  patchSelected,
  selectNode,
  startAtSelected,
  type EditorState,
} from '../editor/editorState';
import type { Position } from '../editor/graph';
import { validatePlaylist } from '../editor/validation';

/** How long the "Saved" toast stays, in milliseconds. */
export const SAVED_TOAST_MS = 2500;

export const UNSAVED_CHANGES_TEXT = [
  'You have unsaved changes.',
  '',
  'OK = save and exit',
  'No = discard changes and exit',
  'Cancel = continue editing',
].join('\n');

export function warningsQuestion(count: number): string {
  return `${count} warning${count > 1 ? 's' : ''} — save anyway?`;
}

export interface EditorShellModel {
  library: LibraryPanelProps;
  canvas: CanvasPanelProps;
  inspector: InspectorPanelProps;
  /** The document's play_start as stored. */
  playStart: string;
  unsaved: boolean;
  /** The recent play-roots other than the open one. */
  otherRecent: string[];
  /** Set while the "Saved" toast shows. */
  savedAt: number | null;
  saveErrors: string[] | null;
  /** Set while another play-root is being opened from the recent list. */
  leaving: boolean;
  /** Resolves true when the file was written. */
  save: () => Promise<boolean>;
  /** Whether the user may leave; asks first when there are unsaved changes. */
  guard: () => Promise<boolean>;
  openPlayRoot: () => Promise<void>;
  openRecent: (path: string) => Promise<void>;
  exit: () => void;
  zoomToFit: () => void;
  about: () => Promise<void>;
  dismissSaveErrors: () => void;
}

export function useEditorShell({
  playRoot,
  scan,
  playlist,
  recentPlayRoots,
  onOpenPlayRoot,
  onOpenRecentPath,
}: EditorShellProps): EditorShellModel {
  const [state, setState] = useState<EditorState>(() => initialEditorState(playlist));
  // The latest state, for the flows that run across awaits (save, guard, close request): each
  // change is applied here first, so a flow never acts on a value that is already outdated.
  const latest = useRef(state);
  const change = useCallback((next: (current: EditorState) => EditorState) => {
    const value = next(latest.current);
    if (value === latest.current) return;
    latest.current = value;
    setState(value);
  }, []);

  const [focusRequest, setFocusRequest] = useState<FocusRequest | null>(null);
  const [zoomToFitNonce, setZoomToFitNonce] = useState(0);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [saveErrors, setSaveErrors] = useState<string[] | null>(null);
  // Set from the moment the guard lets the user open a recent play-root until that attempt ends:
  // an edit made meanwhile would be lost by the hand-over without having been asked about.
  const [leaving, setLeaving] = useState(false);

  const { document, keys, positions, selected, unsaved } = state;
  const issues = useMemo(() => validatePlaylist(document, scan), [document, scan]);
  const lastPlaced = useRef<ReadonlySet<string> | undefined>(undefined);
  const placedFiles = useMemo(() => placedFilesOf(document.playlist, lastPlaced.current), [document.playlist]);
  lastPlaced.current = placedFiles;
  // The same list for as long as no node id changes, so most edits leave the canvas's positions be.
  const lastNodeIds = useRef<readonly string[]>([]);
  const nodeIds = useMemo(() => {
    const ids = nodeIdsFor(document.playlist);
    const last = lastNodeIds.current;
    return ids.length === last.length && ids.every((id, i) => id === last[i]) ? last : ids;
  }, [document.playlist]);
  lastNodeIds.current = nodeIds;
  const nodePositions = useMemo(() => {
    const byNode = new Map<string, Position>();
    keys.forEach((key, index) => {
      const position = positions.get(key);
      if (position) byNode.set(nodeIds[index], position);
    });
    return byNode;
  }, [keys, positions, nodeIds]);
  const selectedAt = useMemo(() => (selected === null ? -1 : keys.indexOf(selected)), [keys, selected]);
  const selectedItem = selectedAt < 0 ? null : document.playlist[selectedAt];
  const selectedNode = selectedAt < 0 ? null : nodeIds[selectedAt];
  const otherRecent = useMemo(() => recentPlayRoots.filter((path) => path !== playRoot), [recentPlayRoots, playRoot]);

  // --- Document changes ------------------------------------------------------------------------

  const createItem = useCallback(
    (payload: LibraryDragPayload, point: CanvasPoint) => change((current) => dropItem(current, payload, point)),
    [change],
  );

  const moveItem = useCallback(
    (nodeId: string, point: CanvasPoint) => change((current) => moveNode(current, nodeId, point)),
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

  const updateSelected = useCallback((patch: ItemPatch) => change((current) => patchSelected(current, patch)), [change]);

  const makeSelectedStart = useCallback(() => change((current) => startAtSelected(current)), [change]);

  const deleteSelected = useCallback(() => change((current) => deleteSelectedItem(current)), [change]);

  // --- Save and leaving ------------------------------------------------------------------------

  const save = useCallback(async (): Promise<boolean> => {
    const saving = latest.current.document;
    const warnings = validatePlaylist(saving, scan).filter((issue) => issue.severity === 'warning').length;
    if (warnings > 0 && !(await confirmDialog(warningsQuestion(warnings)))) return false;
    try {
      await savePlaylistFile(playRoot, savedCopy(saving), edition);
    } catch (error) {
      setSaveErrors(Array.isArray(error) ? error.map(String) : [String(error)]);
      return false;
    }
    setSaveErrors(null);
    setSavedAt(Date.now());
    // Never cancelled: a later save's toast may be hidden early by an earlier save's timer.
    setTimeout(() => setSavedAt(null), SAVED_TOAST_MS);
    // Edits made while the call was out are not in the file, so they keep the mark.
    change((current) => (current.document === saving ? { ...current, unsaved: false } : current));
    return true;
  }, [change, playRoot, scan]);

  const guard = useCallback(async (): Promise<boolean> => {
    // Asked again when the answer was "OK" but edits arrived while saving: those are not saved.
    while (latest.current.unsaved) {
      const answer = await showMessage(UNSAVED_CHANGES_TEXT, {
        title: 'Unsaved changes',
        kind: 'warning',
        buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' },
      });
      if (answer === 'No') return true;
      if (answer !== 'OK' || !(await save())) return false;
    }
    return true;
  }, [save]);

  const guardRef = useRef(guard);
  useEffect(() => {
    guardRef.current = guard;
  }, [guard]);

  useEffect(() => {
    let gone = false;
    let unregister: (() => void) | null = null;
    let guarding = false;
    onCloseRequested(async (event) => {
      event.preventDefault();
      // A second request while the question of the first is open is the same wish to leave.
      if (guarding) return;
      guarding = true;
      try {
        if (await guardRef.current()) await destroyWindow();
      } finally {
        guarding = false;
      }
    }).then(
      (done) => {
        if (gone) done();
        else unregister = done;
      },
      () => {
        // Without a listener the window closes at once, as on the picker.
      },
    );
    return () => {
      gone = true;
      unregister?.();
    };
  }, []);

  const openPlayRoot = useCallback(async () => {
    if (await guard()) onOpenPlayRoot();
  }, [guard, onOpenPlayRoot]);

  const openRecent = useCallback(
    async (path: string) => {
      if (!(await guard())) return;
      setLeaving(true);
      try {
        await onOpenRecentPath(path);
      } finally {
        // Still here only when the attempt failed; then the editor goes on as it was.
        setLeaving(false);
      }
    },
    [guard, onOpenRecentPath],
  );

  const about = useCallback(async () => {
    let version: string;
    try {
      version = await getAppVersion();
    } catch {
      version = 'unknown';
    }
    await showMessage(`Narvi Author ${version}`, { title: 'About Narvi Author' });
  }, []);

  const exit = useCallback(() => void closeWindow(), []);
  const zoomToFit = useCallback(() => setZoomToFitNonce((count) => count + 1), []);
  const dismissSaveErrors = useCallback(() => setSaveErrors(null), []);

  return {
    library: { playRoot, scan, placedFiles },
    canvas: {
      playRoot,
      items: document.playlist,
      playStart: document.play_start,
      positions: nodePositions,
      selectedId: selectedNode,
      focusRequest,
      zoomToFitNonce,
      issues,
      onCreateItem: createItem,
      onMoveItem: moveItem,
      onSelect: select,
      onFocusItem: focusItem,
    },
    inspector: {
      playRoot,
      item: selectedItem,
      itemKey: selected ?? undefined,
      allItems: document.playlist,
      videoFiles: scan.videos,
      isPlayStart: selectedItem !== null && selectedItem.id === document.play_start,
      onUpdateItem: updateSelected,
      onSetPlayStart: makeSelectedStart,
      onDeleteItem: deleteSelected,
    },
    playStart: document.play_start,
    unsaved,
    otherRecent,
    savedAt,
    saveErrors,
    leaving,
    save,
    guard,
    openPlayRoot,
    openRecent,
    exit,
    zoomToFit,
    about,
    dismissSaveErrors,
  };
}
