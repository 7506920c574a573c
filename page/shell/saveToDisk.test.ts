import { afterEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import type { PlaylistFile } from '../model/types';
import {
  CHANGED_ON_DISK_TEXT,
  CHANGED_ON_DISK_TITLE,
  REMOVED_ON_DISK_TEXT,
  REMOVED_ON_DISK_TITLE,
  saveOverExpected,
} from './saveToDisk';

vi.mock('../bridge/client');
const api = vi.mocked(client);

afterEach(() => {
  vi.resetAllMocks();
});

const playlist: PlaylistFile = { play_start: 'a', media_path: '.', playlist: [] };
const QUESTION = {
  title: CHANGED_ON_DISK_TITLE,
  kind: 'warning',
  buttons: { yes: 'Overwrite', cancel: 'Cancel', default: 'cancel' },
};
const REMOVED_QUESTION = {
  title: REMOVED_ON_DISK_TITLE,
  kind: 'warning',
  buttons: { yes: 'Write', cancel: 'Cancel', default: 'cancel' },
};
const changed = (digest: string | null) => ({ changedOnDisk: true as const, digest });
/** How every save is sent: the copy of unsaved changes goes with a successful one. */
const WITH_COPY = { discardUnsavedCopy: true };

describe('saving over the file the editor saw', () => {
  it.each([
    ['the copy of unsaved changes went with it', { digest: 'written' }],
    ['the copy could not be removed', { digest: 'written', copyNotRemoved: 'Permission denied (os error 13)' }],
  ])('writes without asking while the file is as the editor saw it: %s', async (_case, reply) => {
    api.savePlaylistIfUnchanged.mockResolvedValue(reply);
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual(reply);
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledExactlyOnceWith('/show', playlist, 'bloom', 'seen', WITH_COPY);
    expect(api.showMessage).not.toHaveBeenCalled();
  });

  it.each<[string, string, (string | null)[], { digest: string } | null]>([
    // Closing the question answers "Cancel", its cancel label.
    ['"Cancel" writes nothing', 'Cancel', ['seen'], null],
    ['any answer but "Overwrite" writes nothing', '', ['seen'], null],
    ['"Overwrite" writes over what the file holds now', 'Overwrite', ['seen', 'theirs'], { digest: 'written' }],
  ])('asks when another program changed it: %s', async (_case, answer, expectations, outcome) => {
    api.savePlaylistIfUnchanged.mockRejectedValueOnce(changed('theirs')).mockResolvedValueOnce({ digest: 'written' });
    api.showMessage.mockResolvedValue(answer);
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual(outcome);
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(CHANGED_ON_DISK_TEXT, QUESTION);
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(expectations);
  });

  it.each<[string, string, (string | null)[], { digest: string } | null]>([
    ['"Cancel" writes nothing', 'Cancel', ['seen'], null],
    ['"Write" writes the file again', 'Write', ['seen', null], { digest: 'written' }],
  ])('asks when another program removed it, in words of its own: %s', async (_case, answer, expectations, outcome) => {
    api.savePlaylistIfUnchanged.mockRejectedValueOnce(changed(null)).mockResolvedValueOnce({ digest: 'written' });
    api.showMessage.mockResolvedValue(answer);
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual(outcome);
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(REMOVED_ON_DISK_TEXT, REMOVED_QUESTION);
    expect(REMOVED_ON_DISK_TEXT).toBe(
      "playlist.nvl was removed by another program since it was opened or last saved here. Write the editor's playlist to it again?",
    );
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(expectations);
  });

  it('asks again when the file changes once more between the question and the write; a removed file counts', async () => {
    api.savePlaylistIfUnchanged
      .mockRejectedValueOnce(changed('theirs'))
      .mockRejectedValueOnce(changed(null))
      .mockResolvedValueOnce({ digest: 'written' });
    api.showMessage.mockResolvedValueOnce('Overwrite').mockResolvedValueOnce('Write');
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual({ digest: 'written' });
    expect(api.showMessage.mock.calls).toEqual([
      [CHANGED_ON_DISK_TEXT, QUESTION],
      [REMOVED_ON_DISK_TEXT, REMOVED_QUESTION],
    ]);
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(['seen', 'theirs', null]);
  });

  it("does not take the editor's own overlapping save for another program's change", async () => {
    let known = 'seen';
    api.savePlaylistIfUnchanged.mockImplementationOnce(async () => {
      // An earlier save of this editor answered meanwhile: the file holds what it wrote.
      known = 'ours';
      throw changed('ours');
    });
    api.savePlaylistIfUnchanged.mockResolvedValueOnce({ digest: 'written' });
    await expect(saveOverExpected('/show', playlist, 'bloom', () => known)).resolves.toEqual({ digest: 'written' });
    expect(api.showMessage).not.toHaveBeenCalled();
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(['seen', 'ours']);
  });

  it.each([[['Duplicate id "a" is used by more than one item.']], ['Permission denied (os error 13)']])(
    'passes the refusal %j on',
    async (refusal) => {
      api.savePlaylistIfUnchanged.mockRejectedValue(refusal);
      await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).rejects.toEqual(refusal);
      expect(api.showMessage).not.toHaveBeenCalled();
    },
  );
});
