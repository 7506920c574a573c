// The editor's state and flows, apart from how they are drawn, composed of one hook per concern:
// the document and its selection (useEditedDocument), saving and the copy of unsaved changes
// (useSave), the unsaved-changes guard and the window's close requests (useLeaveGuard), and the
// menus' actions (useMenuActions). Here they are joined and handed to the panels.

import type { CanvasPanelProps } from '../editor/canvas/CanvasPanel';
import type { InspectorPanelProps } from '../editor/inspector/Panel';
import type { LibraryPanelProps } from '../editor/library/LibraryPanel';
import { knownFiles } from '../model/knownFiles';
import type { PlaylistFile, ScanResult } from '../model/types';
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

  const { document, selected, unsaved } = edited.state;
  return {
    library: { playRoot, scan, placedFiles: edited.placedFiles },
    canvas: {
      playRoot,
      items: document.playlist,
      playStart: document.play_start,
      positions: edited.places.positions,
      selectedId: edited.places.selectedId,
      focusRequest: edited.focusRequest,
      zoomToFitNonce,
      issues: edited.issues,
      derived: edited.derived,
      onCreateItem: edited.createItem,
      onMoveItem: edited.moveItem,
      onSelect: edited.select,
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
    ...saving,
    ...leave,
    ...menu,
  };
}
