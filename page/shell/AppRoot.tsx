import { useCallback, useEffect, useRef, useState } from 'react';
import { getLastPlayRoot, getRecentPlayRoots, setWindowTitle, showMessage } from '../bridge/client';
import { edition, editionLabels } from '../model/edition';
import { EditorShell } from './EditorShell';
import { LoadingScreen } from './LoadingScreen';
import { openPlayRootSequence } from './openSequence';
import { PlayRootPicker } from './PlayRootPicker';
import { openForEditing, type EditorDocument } from './unsavedCopy';
import type { OpenedPlayRoot, ScanResult } from '../model/types';

/** A play-root as the editor opens it: with what it knows of playlist.nvl. */
type Opened = OpenedPlayRoot & Omit<EditorDocument, 'playlist'>;

interface Screens {
  shown: Opened | null;
  pending: Opened | null;
  /** Counts hand-overs, so that every hand-over builds a new editor, even for the same folder. */
  handOvers: number;
}

/**
 * What the user is told when the playlist of a folder that passed the check cannot be loaded:
 * the backend's text names the fault, and where the reader found it.
 */
function unreadablePlaylistText(error: unknown): string {
  return `playlist.nvl can't be read: ${error instanceof Error ? error.message : String(error)}`;
}

function ignoreFailure(action: () => Promise<unknown>): void {
  try {
    action().catch(() => {});
  } catch {
    // Failing at once is ignored just like failing later.
  }
}

export function AppRoot() {
  const [screens, setScreens] = useState<Screens>({ shown: null, pending: null, handOvers: 0 });
  const [lastPlayRoot, setLastPlayRootState] = useState<string | null>(null);
  const [recentPlayRoots, setRecentPlayRoots] = useState<string[]>([]);
  // Hand-overs done so far, readable at once by loads that complete later (see loadAndHandOver).
  const handOverCount = useRef(0);

  useEffect(() => {
    // Read once: coming back to the picker later still shows the play-root of the start.
    getLastPlayRoot().then(
      (path) => setLastPlayRootState(path),
      () => setLastPlayRootState(null),
    );
    getRecentPlayRoots().then(
      (paths) => setRecentPlayRoots(paths),
      () => setRecentPlayRoots([]),
    );
    ignoreFailure(() => setWindowTitle(`Narvi Author — ${editionLabels[edition]}`));
  }, []);

  const { pending } = screens;
  useEffect(() => {
    if (!pending) return;
    // Two frames, so the loading screen is painted before the editor's first, slow build.
    let second: number | null = null;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        handOverCount.current += 1;
        setScreens((current) =>
          current.pending === pending ? { shown: pending, pending: null, handOvers: current.handOvers + 1 } : current,
        );
      });
    });
    return () => {
      cancelAnimationFrame(first);
      if (second !== null) cancelAnimationFrame(second);
    };
  }, [pending]);

  const loadAndHandOver = useCallback(async (path: string, scan: ScanResult): Promise<void> => {
    // A load that an editor overtook is dropped: the editor shown since it started may hold edits
    // that no unsaved-changes question has covered, and replacing it would lose them.
    const handOversAtStart = handOverCount.current;
    let opened: EditorDocument;
    try {
      // Offers the play-root's unsaved changes back first, when a copy of them was kept.
      opened = await openForEditing(path);
    } catch (error) {
      throw unreadablePlaylistText(error);
    }
    if (handOverCount.current !== handOversAtStart) return;
    setScreens((current) => ({ ...current, pending: { path, scan, ...opened } }));
    try {
      setRecentPlayRoots(await getRecentPlayRoots());
    } catch {
      // The previous list stays.
    }
  }, []);

  const openRecentPath = useCallback(
    async (path: string): Promise<void> => {
      // A refusal the user could not be shown is the editor's to tell, unlike a failed command.
      const untold: unknown[] = [];
      const tell = async (text: string) => {
        try {
          await showMessage(text, { title: "Can't open play-root", kind: 'error' });
        } catch (error) {
          untold.push(error);
        }
      };
      try {
        await openPlayRootSequence(path, {
          refused: tell,
          // An unreadable playlist is told like a refused folder; the editor keeps its document.
          load: (opened, scan) => loadAndHandOver(opened, scan).catch((text: string) => tell(text)),
          awaitLoad: true,
        });
      } catch {
        // The sequence stops at the failed step; the editor stays as it was.
      }
      if (untold.length > 0) throw untold[0];
    },
    [loadAndHandOver],
  );

  const openPlayRoot = useCallback(() => setScreens((current) => ({ ...current, shown: null })), []);

  if (screens.pending) return <LoadingScreen text="Loading playlist…" />;
  if (screens.shown) {
    return (
      <EditorShell
        key={screens.handOvers}
        playRoot={screens.shown.path}
        scan={screens.shown.scan}
        playlist={screens.shown.playlist}
        diskDigest={screens.shown.diskDigest}
        restored={screens.shown.restored}
        recentPlayRoots={recentPlayRoots}
        onOpenPlayRoot={openPlayRoot}
        onOpenRecentPath={openRecentPath}
      />
    );
  }
  return <PlayRootPicker lastPlayRoot={lastPlayRoot} onOpened={loadAndHandOver} />;
}
