// Writing the editor's playlist over playlist.nvl without losing another program's change to it:
// the backend writes only while the file holds the bytes the editor last saw, and when it does
// not, the user decides.

import { savePlaylistIfUnchanged, showMessage, type ChangedOnDisk } from '../bridge/client';
import type { Edition } from '../model/edition';
import type { PlaylistFile } from '../model/types';

export const CHANGED_ON_DISK_TITLE = 'playlist.nvl changed on disk';
export const CHANGED_ON_DISK_TEXT =
  'playlist.nvl was changed by another program since it was opened or last saved here. ' +
  "Overwrite it with the editor's playlist?";

function isChangedOnDisk(error: unknown): error is ChangedOnDisk {
  return typeof error === 'object' && error !== null && (error as Partial<ChangedOnDisk>).changedOnDisk === true;
}

/** The digest of what was written, or null when the user chose not to overwrite. */
export type DiskSaveOutcome = { digest: string } | null;

/**
 * Saves `playlist` over the file whose bytes have the digest `known()` answers (null: no file):
 * what the editor last read or wrote. When another program changed the file meanwhile, asks
 * whether to overwrite; "Overwrite" writes over what the file holds now (and asks again should it
 * change once more before the write), anything else writes nothing. A file that holds what this
 * editor itself wrote since the call went out (an earlier save that overlapped) is no other
 * program's change. Rejects with the backend's refusal (a list of texts or one text).
 */
export async function saveOverExpected(
  playRoot: string,
  playlist: PlaylistFile,
  edition: Edition,
  known: () => string | null,
): Promise<DiskSaveOutcome> {
  for (let expected = known(); ;) {
    try {
      return await savePlaylistIfUnchanged(playRoot, playlist, edition, expected);
    } catch (error) {
      if (!isChangedOnDisk(error)) throw error;
      const ours = error.digest === known() && error.digest !== expected;
      if (!ours) {
        const answer = await showMessage(CHANGED_ON_DISK_TEXT, {
          title: CHANGED_ON_DISK_TITLE,
          kind: 'warning',
          buttons: { yes: 'Overwrite', cancel: 'Cancel', default: 'cancel' },
        });
        if (answer !== 'Overwrite') return null;
      }
      expected = error.digest;
    }
  }
}
