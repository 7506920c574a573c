// Writing the editor's playlist over playlist.nvl without losing another program's change to it:
// the backend writes only while the file holds the bytes the editor last saw, and when it does
// not, the user decides.

import { savePlaylistIfUnchanged, showMessage, type ChangedOnDisk, type SavedPlaylist } from '../bridge/client';
import type { Edition } from '../model/edition';
import type { PlaylistFile } from '../model/types';

export const CHANGED_ON_DISK_TITLE = 'playlist.nvl changed on disk';
export const CHANGED_ON_DISK_TEXT =
  'playlist.nvl was changed by another program since it was opened or last saved here. ' +
  "Overwrite it with the editor's playlist?";
export const REMOVED_ON_DISK_TITLE = 'playlist.nvl removed from disk';
export const REMOVED_ON_DISK_TEXT =
  'playlist.nvl was removed by another program since it was opened or last saved here. ' +
  "Write the editor's playlist to it again?";

function isChangedOnDisk(error: unknown): error is ChangedOnDisk {
  return typeof error === 'object' && error !== null && (error as Partial<ChangedOnDisk>).changedOnDisk === true;
}

/** What was written (and whether the copy of unsaved changes went with it), or null when the user chose not to write. */
export type DiskSaveOutcome = SavedPlaylist | null;

/** Asks whether to write over another program's change, or where its removal left no file. */
async function writeAnyway(removed: boolean): Promise<boolean> {
  const [text, title, yes] = removed
    ? [REMOVED_ON_DISK_TEXT, REMOVED_ON_DISK_TITLE, 'Write']
    : [CHANGED_ON_DISK_TEXT, CHANGED_ON_DISK_TITLE, 'Overwrite'];
  const answer = await showMessage(text, {
    title,
    kind: 'warning',
    buttons: { yes, cancel: 'Cancel', default: 'cancel' },
  });
  return answer === yes;
}

/**
 * Saves `playlist` over the file whose bytes have the digest `known()` answers (null: no file):
 * what the editor last read or wrote. When another program changed or removed the file
 * meanwhile, asks whether to write anyway; "Overwrite" (or "Write", for a removed file) writes
 * over what the file holds now (and asks again should it change once more before the write),
 * anything else writes nothing. A file that holds what this editor itself wrote since the call
 * went out (an earlier save that overlapped) is no other program's change. A successful save
 * also removes this window's copy of unsaved changes; the outcome says when it could not.
 * Rejects with the backend's refusal (a list of texts or one text).
 */
export async function saveOverExpected(
  playRoot: string,
  playlist: PlaylistFile,
  edition: Edition,
  known: () => string | null,
): Promise<DiskSaveOutcome> {
  for (let expected = known(); ;) {
    try {
      return await savePlaylistIfUnchanged(playRoot, playlist, edition, expected, { discardUnsavedCopy: true });
    } catch (error) {
      if (!isChangedOnDisk(error)) throw error;
      const ours = error.digest === known() && error.digest !== expected;
      if (!ours && !(await writeAnyway(error.digest === null))) return null;
      expected = error.digest;
    }
  }
}
