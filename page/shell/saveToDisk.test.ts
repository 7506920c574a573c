import { afterEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import type { PlaylistFile } from '../model/types';
import { CHANGED_ON_DISK_TEXT, CHANGED_ON_DISK_TITLE, saveOverExpected } from './saveToDisk';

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
const changed = (digest: string | null) => ({ changedOnDisk: true as const, digest });

describe('saving over the file the editor saw', () => {
  it('writes without asking while the file is as the editor saw it', async () => {
    api.savePlaylistIfUnchanged.mockResolvedValue({ digest: 'written' });
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual({ digest: 'written' });
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledExactlyOnceWith('/show', playlist, 'bloom', 'seen');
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

  it('asks again when the file changes once more between the question and the write; a removed file counts', async () => {
    api.savePlaylistIfUnchanged
      .mockRejectedValueOnce(changed('theirs'))
      .mockRejectedValueOnce(changed(null))
      .mockResolvedValueOnce({ digest: 'written' });
    api.showMessage.mockResolvedValue('Overwrite');
    await expect(saveOverExpected('/show', playlist, 'bloom', () => 'seen')).resolves.toEqual({ digest: 'written' });
    expect(api.showMessage).toHaveBeenCalledTimes(2);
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
