import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import type { PlaylistFile } from '../model/types';
import { deferred } from '../testing/deferred';
import { item } from '../testing/items';
import { playlistFile, patch } from '../testing/arbitraries';
import {
  createCopyKeeper,
  documentText,
  documentTextInSlices,
  KEEP_DELAY_MS,
  KEEP_LATEST_MS,
  openForEditing,
  RESTORE_TITLE,
  restoreQuestion,
  UNREADABLE_COPY_TITLE,
} from './unsavedCopy';

vi.mock('../bridge/client');
const api = vi.mocked(client);

afterEach(() => {
  vi.resetAllMocks();
  vi.useRealTimers();
});

const doc = (...ids: string[]): PlaylistFile => ({
  play_start: ids[0] ?? '',
  media_path: '.',
  playlist: ids.map((id) => item(id)),
});

describe('documentText', () => {
  it('writes exactly what the exact writer writes, also after edits that replace items', () => {
    fc.assert(
      fc.property(playlistFile, fc.array(fc.tuple(fc.nat(), patch), { maxLength: 6 }), (start, edits) => {
        let current = start;
        expect(documentText(current)).toBe(stringifyExact(current));
        for (const [at, change] of edits) {
          if (current.playlist.length === 0) break;
          const index = at % current.playlist.length;
          const playlist = current.playlist.map((entry, i) => (i === index ? { ...entry, ...change } : entry));
          current = { ...current, playlist };
          expect(documentText(current)).toBe(stringifyExact(current));
        }
      }),
    );
  });

  it('written in slices, gives the same text, and lets other tasks run between the slices', async () => {
    const large = doc(...Array.from({ length: 300 }, (_, i) => `item ${i}`));
    let otherTaskRan = false;
    const other = new MessageChannel();
    other.port1.onmessage = () => (otherTaskRan = true);
    other.port2.postMessage(null);
    await expect(documentTextInSlices(large, 0)).resolves.toBe(stringifyExact(large));
    other.port1.close();
    expect(otherTaskRan).toBe(true);
  });

  it('keeps members it does not know, in their order, and integers beyond 2^53', () => {
    const text =
      '{"play_start":"é","media_path":".","future":{"b":1,"a":[2]},"playlist":[{"type":"video","id":"é",' +
      '"file":"videos/x.mp4","volume":9223372036854775807,"serial_triggers":[],"time_triggers":[],"note":"😀"}]}';
    expect(documentText(parseExact(text) as unknown as PlaylistFile)).toBe(text);
  });
});

describe('keeping the copy', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });

  function keeper(write = vi.fn(async (_document: PlaylistFile) => {})) {
    const remove = vi.fn(async () => {});
    return { keeper: createCopyKeeper({ write, remove }), write, remove };
  }

  it('writes the latest document about a second after the last change', async () => {
    const { keeper: k, write } = keeper();
    const [first, second] = [doc('a'), doc('a', 'b')];
    k.changed(first);
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS / 2);
    k.changed(second);
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS - 1);
    expect(write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(write.mock.calls).toEqual([[second]]);
  });

  it('writes while changes go on without a pause, at most a little later than the first unkept one', async () => {
    const { keeper: k, write } = keeper();
    for (let step = 0; step * 200 < 3 * KEEP_LATEST_MS; step++) {
      k.changed(doc(`v${step}`));
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(write.mock.calls.length).toBeGreaterThanOrEqual(2);
    expect(write.mock.calls[0][0].play_start).toBe(`v${KEEP_LATEST_MS / 200 - 1}`);
  });

  it('writes one at a time: changes during a slow write make one more write, of the latest', async () => {
    const slow = deferred<void>();
    const write = vi.fn((_document: PlaylistFile) =>
      write.mock.calls.length === 1 ? slow.promise : Promise.resolve(),
    );
    const { keeper: k } = keeper(write);
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    k.changed(doc('c'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(write).toHaveBeenCalledTimes(1);
    slow.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(write.mock.calls.map(([kept]) => kept.play_start)).toEqual(['a', 'c']);
  });

  it('removes the copy only after a write already on its way, and drops the one still waiting', async () => {
    const slow = deferred<void>();
    const order: string[] = [];
    const write = vi.fn(async (kept: PlaylistFile) => {
      order.push(`write ${kept.play_start}`);
      await slow.promise;
    });
    const { keeper: k, remove } = keeper(write);
    remove.mockImplementation(async () => {
      order.push('remove');
    });
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    k.changed(doc('b'));
    const discarded = k.discard();
    slow.resolve();
    await discarded;
    await vi.advanceTimersByTimeAsync(3 * KEEP_DELAY_MS);
    expect(order).toEqual(['write a', 'remove']);
  });

  it('tries again at the next change after a failed write or removal', async () => {
    const write = vi.fn(async (_document: PlaylistFile) => {});
    write.mockRejectedValueOnce('disk full');
    const { keeper: k, remove } = keeper(write);
    remove.mockRejectedValueOnce('gone');
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    await k.discard();
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(write.mock.calls.map(([kept]) => kept.play_start)).toEqual(['a', 'b']);
  });

  it('once stopped, writes nothing more', async () => {
    const { keeper: k, write } = keeper();
    k.changed(doc('a'));
    k.stop();
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(3 * KEEP_LATEST_MS);
    expect(write).not.toHaveBeenCalled();
  });
});

describe('opening a play-root', () => {
  const onDisk = doc('disk');
  const kept = doc('kept');
  const copy = (changedOnDisk = false): client.UnsavedCopy => ({
    time: new Date(2024, 4, 1, 14, 3, 12).getTime(),
    digest: 'began',
    changedOnDisk,
    document: kept,
  });

  beforeEach(() => {
    api.loadPlaylistWithDigest.mockResolvedValue({ playlist: onDisk, digest: 'now' });
    api.discardUnsavedCopy.mockResolvedValue(null);
  });

  it('opens the file as it is when nothing was kept', async () => {
    api.readUnsavedCopy.mockResolvedValue(null);
    await expect(openForEditing('/show')).resolves.toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
    expect(api.showMessage).not.toHaveBeenCalled();
  });

  it.each<[string, string, boolean]>([
    // Closing the question answers its cancel label, "Restore": only a pressed "Discard" loses work.
    ['"Restore" opens the kept document, marked unsaved, expecting the file it began from', 'Restore', true],
    ['"Discard" removes the copy and opens the file', 'Discard', false],
  ])('%s', async (_case, answer, changedOnDisk) => {
    api.readUnsavedCopy.mockResolvedValue(copy(changedOnDisk));
    api.showMessage.mockResolvedValue(answer);
    const opened = await openForEditing('/show');
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(restoreQuestion(copy().time, changedOnDisk), {
      title: RESTORE_TITLE,
      kind: 'warning',
      buttons: { yes: 'Discard', cancel: 'Restore', default: 'cancel' },
    });
    if (answer === 'Discard') {
      expect(api.discardUnsavedCopy).toHaveBeenCalledExactlyOnceWith('/show');
      expect(opened).toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
    } else {
      expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
      expect(api.loadPlaylistWithDigest).not.toHaveBeenCalled();
      expect(opened).toEqual({ playlist: kept, diskDigest: 'began', restored: true });
    }
  });

  it('names when the changes were kept, and says so when the file changed since they began', () => {
    const time = new Date(2024, 4, 1, 14, 3, 12).getTime();
    expect(restoreQuestion(time, false)).toBe(
      'Changes to this play-root that were not saved were kept on 2024-05-01 at 14:03:12.\n\n' +
        'Restore them, or discard them and open playlist.nvl as it is on disk?',
    );
    expect(restoreQuestion(time, true)).toBe(
      'Changes to this play-root that were not saved were kept on 2024-05-01 at 14:03:12.\n\n' +
        'playlist.nvl has been changed on disk since the editing began.\n\n' +
        'Restore them, or discard them and open playlist.nvl as it is on disk?',
    );
  });

  it('tells about a copy that could not be read, then opens the file', async () => {
    api.readUnsavedCopy.mockRejectedValue('The unsaved changes kept for this play-root could not be read (…).');
    api.showMessage.mockResolvedValue('Ok');
    await expect(openForEditing('/show')).resolves.toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(
      'The unsaved changes kept for this play-root could not be read (…).',
      { title: UNREADABLE_COPY_TITLE, kind: 'error' },
    );
  });

  it('opens the file after a "Discard" whose copy cannot be removed', async () => {
    api.readUnsavedCopy.mockResolvedValue(copy());
    api.showMessage.mockResolvedValue('Discard');
    api.discardUnsavedCopy.mockRejectedValue('Permission denied (os error 13)');
    await expect(openForEditing('/show')).resolves.toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
  });

  it('fails as the load fails, after a "Discard" too', async () => {
    api.readUnsavedCopy.mockResolvedValue(copy());
    api.showMessage.mockResolvedValue('Discard');
    api.loadPlaylistWithDigest.mockRejectedValue('playlist.nvl: invalid JSON5');
    await expect(openForEditing('/show')).rejects.toBe('playlist.nvl: invalid JSON5');
  });
});
