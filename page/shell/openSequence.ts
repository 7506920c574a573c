// Opening a play-root, the same for the picker and for the editor's recent list: check it, list
// its media, remember it, let the page load its files, then load its playlist. The callers differ
// only in how they show a refused folder and whether they wait for the playlist.

import { registerPlayRootAssetScope, scanPlayRoot, setLastPlayRoot, validatePlayRoot } from '../bridge/client';
import type { ScanResult } from '../model/types';

export const INVALID_PLAY_ROOT_TEXT = "This folder doesn't look like a valid play-root.";

export interface OpenSequenceSteps {
  /** Shows why the folder was refused; the sequence waits for it and stops. */
  refused: (text: string) => void | Promise<void>;
  /** Loads the playlist and hands the play-root over. */
  load: (path: string, scan: ScanResult) => Promise<void>;
  /** Whether the sequence ends when the playlist has loaded (true) or when loading starts. */
  awaitLoad: boolean;
}

/**
 * Runs the steps one after another, each waiting for the one before. A failed call rejects the
 * returned promise; the steps already done stay done.
 */
export async function openPlayRootSequence(path: string, steps: OpenSequenceSteps): Promise<void> {
  const verdict = await validatePlayRoot(path);
  if (!verdict.valid) {
    await steps.refused(verdict.error ?? INVALID_PLAY_ROOT_TEXT);
    return;
  }
  const scan = await scanPlayRoot(path);
  await setLastPlayRoot(path);
  await registerPlayRootAssetScope(path);
  const loading = steps.load(path, scan);
  if (steps.awaitLoad) await loading;
}
