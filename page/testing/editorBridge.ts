// What the editor shell's tests share: a small show, the digests the backend answers with, and a
// mocked bridge that answers as a working backend does until a test says otherwise. Each test
// file mocks the bridge itself (`vi.mock('../bridge/client')`) and hands its mock here.

import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi, type Mock, type Mocked } from 'vitest';
import type * as client from '../bridge/client';
import type { LibraryDragPayload, PlaylistFile, Point, ScanResult } from '../model/types';
import type { EditorShellProps } from '../shell/useEditorShell';
import { item } from './items';

export const scan: ScanResult = {
  videos: [
    { name: 'a.mp4', relative_path: 'videos/a.mp4' },
    { name: 'b.mp4', relative_path: 'videos/b.mp4' },
  ],
  images: [{ name: 'menu.png', relative_path: 'images/menu.png' }],
};

/** b → a by next; play_start b; so the saved order is b, a while the document keeps a, b. */
export const playlist = (): PlaylistFile => ({
  play_start: 'b',
  media_path: '.',
  playlist: [item('a'), item('b', { next: 'a' })],
});

/** Two items share the id "red": intro → red → intro on the chain; the first "red" is off it (the chain follows the last). */
export const sharedIds = (): PlaylistFile => ({
  play_start: 'intro',
  media_path: '.',
  playlist: [
    item('red', { file: 'videos/a.mp4', serial_triggers: [{ receive: 1, jump_to: 'intro' }] }),
    item('intro', { file: 'videos/a.mp4', next: 'red' }),
    item('red', { file: 'videos/b.mp4', next: 'intro', volume: 30 }),
  ],
});

/** What the editor was opened with, and what each save wrote, as far as the backend says. */
export const LOADED = 'digest of the loaded file';
export const WRITTEN = 'digest of the written file';

/** An editor's props: the show above, loaded from disk at `LOADED`, with `overrides` on top. */
export function editorProps(overrides: Partial<EditorShellProps> = {}): EditorShellProps {
  return {
    playRoot: '/shows/one',
    scan,
    playlist: playlist(),
    diskDigest: LOADED,
    recentPlayRoots: [],
    onOpenPlayRoot: vi.fn(),
    onOpenRecentPath: vi.fn().mockResolvedValue(undefined),
    ...overrides,
  };
}

/** How the unsaved-changes question is asked. */
export const GUARD_OPTIONS = {
  title: 'Unsaved changes',
  kind: 'warning',
  buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' },
};

export interface BridgeAnswers {
  /** The close listener the editor registered last, if any. */
  closeListener: client.CloseRequestListener | null;
  /** What the registration hands back. */
  unregister: Mock<() => void>;
  /** The playlist of the `call`th save sent. */
  savedPlaylist: (call?: number) => PlaylistFile;
}

/** Sets the bridge's answers: saves write, copies are kept and removed, questions answer "Cancel". */
export function answerAsBackend(api: Mocked<typeof client>): BridgeAnswers {
  const answers: BridgeAnswers = {
    closeListener: null,
    unregister: vi.fn<() => void>(),
    savedPlaylist: (call = 0) => api.savePlaylistIfUnchanged.mock.calls[call][1],
  };
  api.onCloseRequested.mockImplementation(async (listener) => {
    answers.closeListener = listener;
    return answers.unregister;
  });
  api.savePlaylistIfUnchanged.mockResolvedValue({ digest: WRITTEN });
  api.keepUnsavedCopy.mockResolvedValue(null);
  api.discardUnsavedCopy.mockResolvedValue(null);
  api.confirmDialog.mockResolvedValue(true);
  api.showMessage.mockResolvedValue('Cancel');
  api.destroyWindow.mockResolvedValue(null);
  api.closeWindow.mockResolvedValue(null);
  api.getAppVersion.mockResolvedValue('1.2.3');
  return answers;
}

/**
 * Has the bridge answer as the backend before each test of the file, and after it unmounts what
 * the test rendered and undoes every fake; the running test's answers are read through the
 * function handed back.
 */
export function answerAsBackendInEachTest(api: Mocked<typeof client>): () => BridgeAnswers {
  let answers: BridgeAnswers | null = null;
  beforeEach(() => {
    answers = answerAsBackend(api);
  });
  afterEach(() => {
    cleanup();
    vi.resetAllMocks();
    vi.useRealTimers();
  });
  return () => answers!;
}

/** Drops a library file on the canvas at (10, 20), as the canvas reports it to the editor. */
export function drop(
  editor: () => { createItem: (payload: LibraryDragPayload, point: Point) => void },
  relativePath = 'videos/a.mp4',
  kind: 'video' | 'image' = 'video',
) {
  act(() => editor().createItem({ relativePath, kind }, { x: 10, y: 20 }));
}
