// What the editor's menus do. None of the actions rejects: a failure is told to the user in an
// error dialog instead. Leaving for the picker or another play-root goes through the guard first.

import { useCallback, useMemo, useState } from 'react';
import { closeWindow, getAppVersion, showMessage } from '../bridge/client';
import type { EditorState } from '../model/editorState';
import { FAILURE_TITLES, reportFailure } from './failures';
import type { CopyKeeper } from './unsavedCopy';

export interface MenuActionsOptions {
  playRoot: string;
  recentPlayRoots: string[];
  /** The editor's state with every change applied (`EditedDocument.latest`). */
  latest: () => EditorState;
  save: () => Promise<boolean>;
  /** Whether the user may leave (`LeaveGuard.guard`). */
  guard: () => Promise<boolean>;
  /** The copy of unsaved changes, kept again when an attempt to leave fails. */
  keeper: CopyKeeper;
  /** Brings the picker back; call only once the user may leave the editor. */
  onOpenPlayRoot: () => void;
  /** Opens another play-root; resolves when the attempt has ended, whatever its outcome. */
  onOpenRecentPath: (path: string) => Promise<void>;
}

export interface MenuActions {
  /** The recent play-roots other than the open one. */
  otherRecent: string[];
  /** Set while another play-root is being opened from the recent list. */
  leaving: boolean;
  /** Counts the requests to fit the canvas's view to every node. */
  zoomToFitNonce: number;
  saveFromMenu: () => Promise<void>;
  openPlayRoot: () => Promise<void>;
  openRecent: (path: string) => Promise<void>;
  exit: () => Promise<void>;
  zoomToFit: () => void;
  about: () => Promise<void>;
}

export function useMenuActions({
  playRoot,
  recentPlayRoots,
  latest,
  save,
  guard,
  keeper,
  onOpenPlayRoot,
  onOpenRecentPath,
}: MenuActionsOptions): MenuActions {
  // Set from the moment the guard lets the user open a recent play-root until that attempt ends:
  // an edit made meanwhile would be lost by the hand-over without having been asked about.
  const [leaving, setLeaving] = useState(false);
  const [zoomToFitNonce, setZoomToFitNonce] = useState(0);
  const otherRecent = useMemo(() => recentPlayRoots.filter((path) => path !== playRoot), [recentPlayRoots, playRoot]);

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
          const now = latest();
          if (now.unsaved) keeper.changed(now.document);
        }
      } catch (error) {
        await reportFailure(FAILURE_TITLES.openRecent, error);
      }
    },
    [guard, keeper, latest, onOpenRecentPath],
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

  return { otherRecent, leaving, zoomToFitNonce, saveFromMenu, openPlayRoot, openRecent, exit, zoomToFit, about };
}
