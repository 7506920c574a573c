import { act, cleanup, renderHook } from '@testing-library/react';
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import type { PlaylistFile } from '../model/types';
import { deferred } from '../testing/deferred';
import { item } from '../testing/items';
import { playlistFile, patch } from '../testing/arbitraries';
import {
  BRIDGE_MESSAGE_BOUND,
  COPY_NOT_REMOVED_TITLE,
  copyNotRemovedAfterDiscardText,
  createCopyKeeper,
  documentText,
  documentTextInSlices,
  passesAsJsonString,
  KEEP_DELAY_MS,
  KEEP_LATEST_MS,
  KEEP_RETRY_MS,
  KeepFailure,
  openForEditing,
  RESTORE_TITLE,
  restoreQuestion,
  UNREADABLE_COPY_TITLE,
  useUnsavedCopy,
} from './unsavedCopy';

vi.mock('../bridge/client');
const api = vi.mocked(client);

afterEach(() => {
  cleanup();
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
    const told: (string | null)[] = [];
    const onUnkept = (reason: string | null) => told.push(reason);
    return { keeper: createCopyKeeper({ write, remove, onUnkept }), write, remove, told };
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

  it('tries again at the next change after a failed write or removal, and says why it failed', async () => {
    const write = vi.fn(async (_document: PlaylistFile) => {});
    write.mockRejectedValueOnce('disk full');
    const { keeper: k, remove, told } = keeper(write);
    remove.mockRejectedValueOnce('gone');
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(told).toEqual(['disk full']);
    await expect(k.discard()).resolves.toBe('gone');
    // Nothing is left to keep once the changes are thrown away: the mark goes.
    expect(told).toEqual(['disk full', null]);
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(write.mock.calls.map(([kept]) => kept.play_start)).toEqual(['a', 'b']);
    await expect(k.discard()).resolves.toBeNull();
  });

  it('while a write fails, tries the latest document again every retry period, and tells when one lands', async () => {
    const write = vi.fn(async (_document: PlaylistFile) => {});
    write.mockRejectedValueOnce('Not a directory (os error 20)').mockRejectedValueOnce('Not a directory (os error 20)');
    const { keeper: k, told } = keeper(write);
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(told).toEqual(['Not a directory (os error 20)']);
    await vi.advanceTimersByTimeAsync(KEEP_RETRY_MS - 1);
    expect(write).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(write).toHaveBeenCalledTimes(2);
    // Told once, not at every attempt.
    expect(told).toEqual(['Not a directory (os error 20)']);
    await vi.advanceTimersByTimeAsync(KEEP_RETRY_MS);
    expect(write.mock.calls.map(([kept]) => kept.play_start)).toEqual(['a', 'a', 'a']);
    expect(told).toEqual(['Not a directory (os error 20)', null]);
    // Once a copy landed, nothing more is written until the next change.
    await vi.advanceTimersByTimeAsync(3 * KEEP_RETRY_MS);
    expect(write).toHaveBeenCalledTimes(3);
  });

  it.each<[string, (k: ReturnType<typeof createCopyKeeper>) => unknown]>([
    ['a newer change, which is written instead', (k) => k.changed(doc('b'))],
    ['a save that removed the copy', (k) => k.saved()],
    ['a removal', (k) => k.discard()],
  ])('after a failed write, no retry of the old document follows %s', async (_case, after) => {
    const write = vi.fn(async (_document: PlaylistFile) => {});
    write.mockRejectedValueOnce('disk full');
    const { keeper: k } = keeper(write);
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    after(k);
    await vi.advanceTimersByTimeAsync(3 * KEEP_RETRY_MS);
    expect(write.mock.calls.map(([kept]) => kept.play_start).filter((start) => start === 'a')).toEqual(['a']);
  });

  it('keeps telling while changes go on and every write fails; a write that fails after a removal tells nothing', async () => {
    const write = vi.fn(async (_document: PlaylistFile) => {
      throw 'disk full';
    });
    const { keeper: k, told } = keeper(write);
    for (let step = 0; step * 200 < 2 * KEEP_LATEST_MS; step++) {
      k.changed(doc(`v${step}`));
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(told).toEqual(['disk full']);
    const slow = deferred<void>();
    write.mockImplementationOnce(async () => {
      await slow.promise;
      throw 'disk full';
    });
    k.changed(doc('last'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    const discarded = k.discard();
    slow.resolve();
    await discarded;
    expect(told).toEqual(['disk full', null]);
  });

  it('does not retry a failure that the same document would meet again, only a change', async () => {
    const write = vi.fn(async (_document: PlaylistFile) => {});
    write.mockRejectedValueOnce(new KeepFailure('too large', false));
    const { keeper: k, told } = keeper(write);
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS + 3 * KEEP_RETRY_MS);
    expect(write).toHaveBeenCalledTimes(1);
    expect(told).toEqual(['too large']);
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(write).toHaveBeenCalledTimes(2);
    expect(told).toEqual(['too large', null]);
  });

  it('a hold waits for the write on its way and lets none start until every holder lets go', async () => {
    const slow = deferred<void>();
    const order: string[] = [];
    const write = vi.fn(async (kept: PlaylistFile) => {
      order.push(`write ${kept.play_start}`);
      if (kept.play_start === 'a') await slow.promise;
    });
    const { keeper: k } = keeper(write);
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    let released: (() => void)[] = [];
    void k.hold().then((release) => {
      order.push('held');
      released.push(release);
    });
    void k.hold().then((release) => released.push(release));
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['write a']);
    slow.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['write a', 'held']);
    expect(released).toHaveLength(2);
    k.changed(doc('b'));
    await vi.advanceTimersByTimeAsync(3 * KEEP_DELAY_MS);
    released[0]();
    released[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['write a', 'held']);
    released[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['write a', 'held', 'write b']);
    released = [];
  });

  it('a save that removed the copy drops the write that waits behind its hold', async () => {
    const { keeper: k, write } = keeper();
    const release = await k.hold();
    k.changed(doc('a'));
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    k.saved();
    release();
    await vi.advanceTimersByTimeAsync(3 * KEEP_DELAY_MS);
    expect(write).not.toHaveBeenCalled();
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
    ['"Discard" opens the file, and then removes the copy', 'Discard', false],
  ])('%s', async (_case, answer, changedOnDisk) => {
    api.readUnsavedCopy.mockResolvedValue(copy(changedOnDisk));
    api.showMessage.mockResolvedValue(answer);
    const opened = await openForEditing('/show');
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(restoreQuestion(copy(changedOnDisk)), {
      title: RESTORE_TITLE,
      kind: 'warning',
      buttons: { yes: 'Discard', cancel: 'Restore', default: 'cancel' },
    });
    if (answer === 'Discard') {
      expect(api.discardUnsavedCopy).toHaveBeenCalledExactlyOnceWith('/show');
      expect(api.loadPlaylistWithDigest.mock.invocationCallOrder[0]).toBeLessThan(
        api.discardUnsavedCopy.mock.invocationCallOrder[0],
      );
      expect(opened).toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
    } else {
      expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
      expect(api.loadPlaylistWithDigest).not.toHaveBeenCalled();
      expect(opened).toEqual({ playlist: kept, diskDigest: 'began', restored: true });
    }
  });

  it('names when the changes were kept, and says so when the file changed or went since they began', () => {
    const time = new Date(2024, 4, 1, 14, 3, 12).getTime();
    const kept = 'Changes to this play-root that were not saved were kept on 2024-05-01 at 14:03:12.';
    const asItIs = 'Restore them, or discard them and open playlist.nvl as it is on disk?';
    const elsewhere =
      'They were made in another folder that was at this path then (another drive mounted here, for example), ' +
      'not in the folder that is here now.';
    const cases: [Partial<client.UnsavedCopy>, string[]][] = [
      [{ changedOnDisk: false }, [kept, asItIs]],
      [{ changedOnDisk: true }, [kept, 'playlist.nvl has been changed on disk since the editing began.', asItIs]],
      [
        { changedOnDisk: true, fileRemoved: true },
        [
          kept,
          'playlist.nvl has been removed since the editing began.',
          'Restore them, or discard them and open the play-root without a playlist?',
        ],
      ],
      [{ changedOnDisk: false, otherFolder: true }, [kept, elsewhere, asItIs]],
      [
        { changedOnDisk: true, otherFolder: true },
        [kept, elsewhere, 'playlist.nvl has been changed on disk since the editing began.', asItIs],
      ],
    ];
    for (const [facts, paragraphs] of cases)
      expect(restoreQuestion({ time, changedOnDisk: false, ...facts })).toBe(paragraphs.join('\n\n'));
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

  it('opens the file after a "Discard" whose copy cannot be removed, and says so', async () => {
    api.readUnsavedCopy.mockResolvedValue(copy());
    api.showMessage.mockResolvedValueOnce('Discard').mockResolvedValue('Ok');
    api.discardUnsavedCopy.mockRejectedValue('Permission denied (os error 13)');
    await expect(openForEditing('/show')).resolves.toEqual({ playlist: onDisk, diskDigest: 'now', restored: false });
    expect(api.showMessage).toHaveBeenLastCalledWith(
      copyNotRemovedAfterDiscardText('Permission denied (os error 13)'),
      {
        title: COPY_NOT_REMOVED_TITLE,
        kind: 'warning',
      },
    );
  });

  it('fails as the load fails, after a "Discard" too, and then keeps the copy to offer it again', async () => {
    api.readUnsavedCopy.mockResolvedValue(copy());
    api.showMessage.mockResolvedValue('Discard');
    api.loadPlaylistWithDigest.mockRejectedValue('playlist.nvl: invalid JSON5');
    await expect(openForEditing('/show')).rejects.toBe('playlist.nvl: invalid JSON5');
    expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
  });
});

describe('the copy as the editor sends it', () => {
  it.each([
    ['plain text', 'abc'],
    ['quotes and backslashes', '"a\\b"'],
    ['control characters', '\n\t\b\f\r\u0001\u001f'],
    ['two- and three-byte characters', 'é€ü'],
    ['a pair of surrogates', '😀x😀'],
    ['lone surrogates', '\ud800a\udc00\ud83d'],
  ])('measures %s as the bridge carries it, written as a JSON string', async (_case, text) => {
    const long = text.repeat(1000);
    const bytes = Buffer.byteLength(stringifyExact(long));
    // Counted in slices too small for the text, so the count carries across them.
    const measured = [await passesAsJsonString(long, bytes, 7), await passesAsJsonString(long, bytes - 1, 7)];
    expect(measured).toEqual([false, true]);
  });

  it('carries the digest as it is when the copy is sent, not as it was before its text was made', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    api.keepUnsavedCopy.mockResolvedValue(null);
    const disk = { current: 'before' as string | null };
    // Reading the item's text stands for the time its slices take: a save answers meanwhile.
    const answered = {
      ...item('a'),
      get note() {
        disk.current = 'written by the save meanwhile';
        return 'x';
      },
    } as unknown as PlaylistFile['playlist'][number];
    const opened = doc('a');
    const { rerender } = renderHook(({ document }) => useUnsavedCopy('/show', document, true, disk), {
      initialProps: { document: opened },
    });
    rerender({ document: { ...opened, playlist: [answered] } });
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(api.keepUnsavedCopy).toHaveBeenCalledExactlyOnceWith(
      '/show',
      'written by the save meanwhile',
      expect.any(String),
    );
  });

  it("keeps no copy past the bridge's bound, and says so instead of failing at every retry", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    // The backend refuses a message past its bound before reading it.
    api.keepUnsavedCopy.mockRejectedValue('bridge message too large');
    const opened = doc('a');
    const { result, rerender } = renderHook(
      ({ document }) => useUnsavedCopy('/show', document, true, { current: null }),
      {
        initialProps: { document: opened },
      },
    );
    rerender({ document: doc('a', 'b') });
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS + 3 * KEEP_RETRY_MS));
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    expect(result.current.unkept).toBe('the show is too large for a copy (its copy would pass 64 MB)');
    expect(BRIDGE_MESSAGE_BOUND).toBe(64 * 1024 * 1024);
  });
});
