// The editor's state and flows, apart from how they are drawn, composed of one hook per concern:
// the document and its selection (useEditedDocument), saving and the copy of unsaved changes
// (useSave), the unsaved-changes guard and the window's close requests (useLeaveGuard), and the
// menus' actions (useMenuActions), and the rehearsal (useRehearsal). Here they are joined and
// handed to the panels.

import { useCallback, useMemo } from 'react';
import type { CanvasPanelProps } from '../editor/canvas/CanvasPanel';
import type { InspectorPanelProps } from '../editor/inspector/Panel';
import type { LibraryPanelProps } from '../editor/library/LibraryPanel';
import type { RehearsalPanelProps } from '../editor/rehearsal/RehearsalPanel';
import { useRehearsal } from '../editor/rehearsal/useRehearsal';
import { knownFiles } from '../model/knownFiles';
import { listFacts } from '../model/listFacts';
import { startIndex, type RehearsalState } from '../model/rehearsal';
import type { LibraryDragPayload, PlaylistFile, Point, ScanResult } from '../model/types';
import { useEditedDocument } from './useEditedDocument';
import { useLeaveGuard, type LeaveGuard } from './useLeaveGuard';
import { useMenuActions, type MenuActions } from './useMenuActions';
import { useSave, type Saving } from './useSave';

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

export interface EditorShellModel extends Omit<Saving, 'keeper'>, LeaveGuard, Omit<MenuActions, 'zoomToFitNonce'> {
  library: LibraryPanelProps;
  canvas: CanvasPanelProps;
  inspector: InspectorPanelProps;
  /** The document's play_start as stored. */
  playStart: string;
  unsaved: boolean;
  /** Set while a rehearsal runs: the panel is shown in the inspector's place, the library is out of reach. */
  rehearsing: boolean;
  rehearsal: RehearsalPanelProps;
  rehearseFromStart: () => void;
  rehearseFromSelected: () => void;
  /** Why each way to start a rehearsal cannot start, or null when it can. */
  rehearseFromStartRefusal: string | null;
  rehearseFromSelectedRefusal: string | null;
}

// While a rehearsal runs the document does not change: it always plays what is on screen.
const dropNothing = (_payload: LibraryDragPayload, _point: Point) => {};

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
  const edited = useEditedDocument({ playlist, restored, scan });
  const { keeper, ...saving } = useSave({ playRoot, scan, diskDigest, edited });
  const leave = useLeaveGuard({ latest: edited.latest, save: saving.save, keeper });
  const { zoomToFitNonce, ...menu } = useMenuActions({
    playRoot,
    recentPlayRoots,
    latest: edited.latest,
    save: saving.save,
    guard: leave.guard,
    keeper,
    onOpenPlayRoot,
    onOpenRecentPath,
  });

  const { document, selected, unsaved, keys } = edited.state;
  const items = document.playlist;

  // Stopped, the editor selects the item that played last.
  const select = edited.select;
  const showLast = useCallback(
    (last: RehearsalState) => select(listFacts(last.items).nodeIds[last.index] ?? null),
    [select],
  );
  const rehearsal = useRehearsal(showLast);
  const { start: startRehearsal, stop: stopRehearsal, running: rehearsing, store } = rehearsal;
  // The canvas reads the item played itself: the editor is not drawn again at each change of item.
  const playing = useMemo(
    () => ({
      subscribe: store.subscribe,
      get: () => {
        const state = store.get();
        return state ? (listFacts(state.items).nodeIds[state.index] ?? null) : null;
      },
    }),
    [store],
  );
  const stop = useCallback(() => {
    const last = stopRehearsal();
    if (last) showLast(last);
  }, [stopRehearsal, showLast]);

  const startAt = useMemo(() => startIndex(items, document.play_start), [items, document.play_start]);
  const selectedAt = selected === null ? -1 : keys.indexOf(selected);
  const rehearseFromStart = useCallback(() => {
    if (startAt !== null) startRehearsal(items, startAt);
  }, [startRehearsal, items, startAt]);
  const rehearseFromSelected = useCallback(() => {
    if (selectedAt >= 0) startRehearsal(items, selectedAt);
  }, [startRehearsal, items, selectedAt]);

  // While a rehearsal runs, a click on a node cues its item and the empty canvas takes no click.
  // One callback either way, reading the rehearsal as it stands: a new one at the start and the
  // end of a rehearsal would draw again every node the canvas shows.
  const onSelect = useCallback(
    (nodeId: string | null) => {
      const playing = store.get();
      if (!playing) return select(nodeId);
      const index = nodeId === null ? undefined : listFacts(playing.items).nodeIndex.get(nodeId);
      if (index !== undefined) store.send({ type: 'cue', index });
    },
    [store, select],
  );

  // Leaving the editor ends the rehearsal first: the show stops before any question is asked.
  const { openPlayRoot, openRecent, exit } = menu;
  const leaving = {
    openPlayRoot: useCallback(() => {
      stop();
      return openPlayRoot();
    }, [stop, openPlayRoot]),
    openRecent: useCallback(
      (path: string) => {
        stop();
        return openRecent(path);
      },
      [stop, openRecent],
    ),
    exit: useCallback(() => {
      stop();
      return exit();
    }, [stop, exit]),
  };

  return {
    library: { playRoot, scan, placedFiles: edited.placedFiles },
    canvas: {
      playRoot,
      items: document.playlist,
      playStart: document.play_start,
      positions: edited.places.positions,
      selectedId: edited.places.selectedId,
      playing,
      focusRequest: edited.focusRequest,
      zoomToFitNonce,
      issues: edited.issues,
      derived: edited.derived,
      onCreateItem: rehearsing ? dropNothing : edited.createItem,
      onMoveItem: edited.moveItem,
      onSelect,
      onFocusItem: edited.focusItem,
      onFocusNode: edited.focusNode,
    },
    inspector: {
      playRoot,
      item: edited.selectedItem,
      itemKey: selected ?? undefined,
      allItems: document.playlist,
      videoFiles: scan.videos,
      knownFiles: knownFiles(scan),
      isPlayStart: edited.selectedIsStart,
      onUpdateItem: edited.updateSelected,
      onSetPlayStart: edited.makeSelectedStart,
      onDeleteItem: edited.deleteSelected,
    },
    playStart: document.play_start,
    unsaved,
    rehearsing,
    rehearsal: { playRoot, store, onStop: stop },
    rehearseFromStart,
    rehearseFromSelected,
    rehearseFromStartRefusal: startAt === null ? 'No start item' : null,
    rehearseFromSelectedRefusal: selectedAt < 0 ? 'Select an item first' : null,
    ...saving,
    ...leave,
    ...menu,
    ...leaving,
  };
}
