// The editor's state and flows, apart from how they are drawn: the document and everything the
// user does to it, saving, the unsaved-changes guard and the ways of leaving. Saving and the copy
// of unsaved changes each have a module of their own (saveToDisk, unsavedCopy).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  closeWindow,
  confirmDialog,
  destroyWindow,
  getAppVersion,
  mediaUrl,
  onCloseRequested,
  showMessage,
  type CloseRequestEvent,
} from '../bridge/client';
import { edition } from '../model/edition';
import type { ItemPatch, LibraryDragPayload, PlaylistFile, Point, ScanResult } from '../model/types';
import type { CanvasPanelProps } from '../editor/canvas/CanvasPanel';
import { createDerivedData } from '../editor/canvas/derivedData';
import type { FocusRequest } from '../editor/canvas/FlowCanvas';
import type { InspectorPanelProps } from '../editor/inspector/InspectorPanel';
import type { LibraryPanelProps } from '../editor/library/LibraryPanel';
import { savedCopy } from '../model/document';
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
import { knownFiles } from '../model/knownFiles';
import { saveOverExpected, type DiskSaveOutcome } from './saveToDisk';
import { useUnsavedCopy } from './unsavedCopy';

/** How long the "Saved" toast stays, in milliseconds. */
export const SAVED_TOAST_MS = 2500;

export const UNSAVED_CHANGES_TEXT = [
  'You have unsaved changes.',
  '',
  'OK = save and exit',
  'No = discard changes and exit',
  'Cancel = continue editing',
].join('\n');

/** Titles of the dialogs that tell why an action failed, each naming the action. */
export const FAILURE_TITLES = {
  openPlayRoot: 'Open play-root failed',
  openRecent: 'Open recent play-root failed',
  save: 'Save failed',
  exit: 'Exit failed',
  about: 'About failed',
  close: 'Close failed',
  closeGuard: 'Guarding unsaved changes failed',
} as const;

/** How long the editor waits before it tries again to listen for the window's close requests. */
export const CLOSE_GUARD_RETRY_MS = 1000;

function errorText(error: unknown): string {
  if (Array.isArray(error)) return error.map(String).join('\n');
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Tells the user why an action failed. Should this message fail as well, nothing is left to
 * tell it with, so it ends there.
 */
function reportFailure(title: string, error: unknown): Promise<void> {
  return Promise.resolve()
    .then(() => showMessage(errorText(error), { title, kind: 'error' }))
    .then(
      () => {},
      () => {},
    );
}

export function warningsQuestion(count: number): string {
  return `${count} warning${count > 1 ? 's' : ''} — save anyway?`;
}

/** The inputs of the editor screen, given by the app root. */
export interface EditorShellProps {
  playRoot: string;
  scan: ScanResult;
  playlist: PlaylistFile;
  /** The digest of playlist.nvl that the document was read from or its editing began with (null: no file). */
  diskDigest: string | null;
  /** The document is a kept copy of unsaved changes: it opens marked unsaved. */
  restored?: boolean;
  recentPlayRoots: string[];
  /** Brings the picker back; call only once the user may leave the editor. */
  onOpenPlayRoot: () => void;
  /** Opens another play-root; resolves when the attempt has ended, whatever its outcome. */
  onOpenRecentPath: (path: string) => Promise<void>;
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
  /** Set while the window's close requests bypass the unsaved-changes guard. */
  unguarded: boolean;
  /** Resolves true when the file was written; rejects only when its question fails. */
  save: () => Promise<boolean>;
  /**
   * Whether the user may leave; asks first when there are unsaved changes. A call made while
   * the guard already runs gets that run's answer.
   */
  guard: () => Promise<boolean>;
  // The menu's actions: none of them rejects, a failure is told to the user instead.
  saveFromMenu: () => Promise<void>;
  openPlayRoot: () => Promise<void>;
  openRecent: (path: string) => Promise<void>;
  exit: () => Promise<void>;
  zoomToFit: () => void;
  about: () => Promise<void>;
  dismissSaveErrors: () => void;
}

export function useEditorShell({
  playRoot,
  scan,
  playlist,
  diskDigest,
  restored = false,
  recentPlayRoots,
  onOpenPlayRoot,
  onOpenRecentPath,
}: EditorShellProps): EditorShellModel {
  const [state, setState] = useState<EditorState>(() => ({ ...initialEditorState(playlist), unsaved: restored }));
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
  // Set while the close listener could not be registered: the window would then close without
  // asking, so the panels take no edits until a retry succeeds.
  const [unguarded, setUnguarded] = useState(false);

  const { document, keys, selected, unsaved } = state;
  // What playlist.nvl holds as far as this editor knows: a save writes only over these bytes.
  const disk = useRef(diskDigest);
  const keeper = useUnsavedCopy(playRoot, document, unsaved, disk);
  // Everything derived from this document, each piece worked out from its last result after an
  // edit: the check, the files placed, and the canvas's places, nodes and edges.
  const [derived] = useState(() => createDerivedData(mediaUrl));
  const issues = useMemo(() => derived.issues(document, scan), [derived, document, scan]);
  const placedFiles = useMemo(() => derived.placedFiles(document.playlist), [derived, document.playlist]);
  const places = useMemo(() => derived.canvasPlaces(state), [derived, state]);
  const selectedAt = useMemo(() => (selected === null ? -1 : keys.indexOf(selected)), [keys, selected]);
  const selectedItem = selectedAt < 0 ? null : document.playlist[selectedAt];
  const otherRecent = useMemo(() => recentPlayRoots.filter((path) => path !== playRoot), [recentPlayRoots, playRoot]);

  // --- Document changes ------------------------------------------------------------------------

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

  // Answers why the edit was refused, or null once it is made.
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

  // --- Save and leaving ------------------------------------------------------------------------

  // Saves sent so far, and the one whose outcome the toast and the overlay show: replies may
  // come in any order, and an earlier save's late reply must not hide a later save's result.
  const savesSent = useRef(0);
  const saveShown = useRef(0);

  const save = useCallback(async (): Promise<boolean> => {
    const saving = latest.current.document;
    const warnings = derived.issues(saving, scan).filter((issue) => issue.severity === 'warning').length;
    if (warnings > 0 && !(await confirmDialog(warningsQuestion(warnings)))) return false;
    const number = ++savesSent.current;
    const latestOutcome = () => {
      if (number < saveShown.current) return false;
      saveShown.current = number;
      return true;
    };
    let written: DiskSaveOutcome;
    try {
      written = await saveOverExpected(playRoot, savedCopy(saving), edition, () => disk.current);
    } catch (error) {
      if (latestOutcome()) setSaveErrors(Array.isArray(error) ? error.map(String) : [String(error)]);
      return false;
    }
    // The user kept another program's change: nothing was written, the edits stay marked.
    if (written === null) return false;
    disk.current = written.digest;
    if (latestOutcome()) {
      setSaveErrors(null);
      setSavedAt(Date.now());
    }
    // Never cancelled: a later save's toast may be hidden early by an earlier save's timer.
    setTimeout(() => setSavedAt(null), SAVED_TOAST_MS);
    // Edits made while the call was out are not in the file, so they keep the mark and the copy.
    change((current) => (current.document === saving ? { ...current, unsaved: false } : current));
    if (latest.current.document === saving) await keeper.discard();
    return true;
  }, [change, keeper, playRoot, scan, derived]);

  // The guard that is running, if any: every way of leaving waits for its answer instead of
  // asking the same question a second time.
  const running = useRef<Promise<boolean> | null>(null);

  const guard = useCallback((): Promise<boolean> => {
    if (running.current) return running.current;
    const ask = async (): Promise<boolean> => {
      // Asked again when the answer was "OK" but edits arrived while saving: those are not saved.
      while (latest.current.unsaved) {
        const answer = await showMessage(UNSAVED_CHANGES_TEXT, {
          title: 'Unsaved changes',
          kind: 'warning',
          buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' },
        });
        if (answer === 'No') {
          await keeper.discard();
          return true;
        }
        if (answer !== 'OK' || !(await save())) return false;
      }
      return true;
    };
    const run = Promise.resolve().then(ask);
    running.current = run;
    // Registered before any caller's own wait, so the run is over for whoever acts on its answer.
    const over = () => {
      if (running.current === run) running.current = null;
    };
    run.then(over, over);
    return run;
  }, [keeper, save]);

  const guardRef = useRef(guard);
  useEffect(() => {
    guardRef.current = guard;
  }, [guard]);

  useEffect(() => {
    let gone = false;
    let unregister: (() => void) | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let reported = false;
    let closing = false;
    const listener = async (event: CloseRequestEvent) => {
      event.preventDefault();
      // A second request while the first one's guard runs is the same wish to leave.
      if (closing) return;
      closing = true;
      try {
        if (await guardRef.current()) await destroyWindow();
      } catch (error) {
        await reportFailure(FAILURE_TITLES.close, error);
      } finally {
        closing = false;
      }
    };
    const register = () => {
      retry = null;
      let registering: Promise<() => void>;
      try {
        registering = onCloseRequested(listener);
      } catch (error) {
        registering = Promise.reject(error);
      }
      registering.then(
        (done) => {
          if (gone) {
            done();
            return;
          }
          unregister = done;
          reported = false;
          setUnguarded(false);
        },
        (error: unknown) => {
          if (gone) return;
          // Until a retry succeeds the window would close without asking: told once, and no
          // edit is taken meanwhile.
          setUnguarded(true);
          if (!reported) {
            reported = true;
            void reportFailure(FAILURE_TITLES.closeGuard, error);
          }
          retry = setTimeout(register, CLOSE_GUARD_RETRY_MS);
        },
      );
    };
    register();
    return () => {
      gone = true;
      if (retry !== null) clearTimeout(retry);
      unregister?.();
    };
  }, []);

  const saveFromMenu = useCallback(async () => {
    try {
      await save();
    } catch (error) {
      await reportFailure(FAILURE_TITLES.save, error);
    }
  }, [save]);

  const openPlayRoot = useCallback(async () => {
    try {
      if (await guard()) onOpenPlayRoot();
    } catch (error) {
      await reportFailure(FAILURE_TITLES.openPlayRoot, error);
    }
  }, [guard, onOpenPlayRoot]);

  const openRecent = useCallback(
    async (path: string) => {
      try {
        if (!(await guard())) return;
        setLeaving(true);
        try {
          await onOpenRecentPath(path);
        } finally {
          // Still here only when the attempt failed; then the editor goes on as it was, and
          // edits whose copy the guard's "No" removed are kept again. (An editor that is gone has
          // stopped keeping copies.)
          setLeaving(false);
          if (latest.current.unsaved) keeper.changed(latest.current.document);
        }
      } catch (error) {
        await reportFailure(FAILURE_TITLES.openRecent, error);
      }
    },
    [guard, keeper, onOpenRecentPath],
  );

  const about = useCallback(async () => {
    let version: string;
    try {
      version = await getAppVersion();
    } catch {
      version = 'unknown';
    }
    try {
      await showMessage(`Narvi Author ${version}`, { title: 'About Narvi Author' });
    } catch (error) {
      await reportFailure(FAILURE_TITLES.about, error);
    }
  }, []);

  const exit = useCallback(async () => {
    try {
      await closeWindow();
    } catch (error) {
      await reportFailure(FAILURE_TITLES.exit, error);
    }
  }, []);
  const zoomToFit = useCallback(() => setZoomToFitNonce((count) => count + 1), []);
  const dismissSaveErrors = useCallback(() => setSaveErrors(null), []);

  return {
    library: { playRoot, scan, placedFiles },
    canvas: {
      playRoot,
      items: document.playlist,
      playStart: document.play_start,
      positions: places.positions,
      selectedId: places.selectedId,
      focusRequest,
      zoomToFitNonce,
      issues,
      derived,
      onCreateItem: createItem,
      onMoveItem: moveItem,
      onSelect: select,
      onFocusItem: focusItem,
      onFocusNode: focusNode,
    },
    inspector: {
      playRoot,
      item: selectedItem,
      itemKey: selected ?? undefined,
      allItems: document.playlist,
      videoFiles: scan.videos,
      knownFiles: knownFiles(scan),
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
    unguarded,
    save,
    guard,
    saveFromMenu,
    openPlayRoot,
    openRecent,
    exit,
    zoomToFit,
    about,
    dismissSaveErrors,
  };
}
