import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import { edition } from '../model/edition';
import type { Item } from '../model/types';
import { deferred } from '../testing/deferred';
import {
  answerAsBackendInEachTest,
  drop,
  editorProps,
  LOADED,
  playlist,
  sharedIds,
  WRITTEN,
} from '../testing/editorBridge';
import { item } from '../testing/items';
import { settle } from '../testing/settle';
import { COPY_NOT_REMOVED_TITLE, copyNotRemovedAfterSaveText, KEEP_DELAY_MS, KEEP_RETRY_MS } from './unsavedCopy';
import { useEditedDocument } from './useEditedDocument';
import type { EditorShellProps } from './useEditorShell';
import { SAVED_TOAST_MS, useSave } from './useSave';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const bridge = answerAsBackendInEachTest(api);

/** The save of an editor, with the document it saves. */
function useSaving({ playRoot, scan, playlist, diskDigest, restored = false }: EditorShellProps) {
  const edited = useEditedDocument({ playlist, restored, scan });
  return { ...useSave({ playRoot, scan, diskDigest, edited }), edited };
}

function mountEditor(overrides: Partial<EditorShellProps> = {}) {
  const props = editorProps(overrides);
  const view = renderHook(() => useSaving(props));
  return { ...view, editor: () => view.result.current, edited: () => view.result.current.edited };
}

describe('items that share an id', () => {
  it('a save sends every item once, so the backend sees the duplicate; its refusal is shown and the mark stays', async () => {
    const refusal = ['Duplicate id "red" is used by more than one item.'];
    api.savePlaylistIfUnchanged.mockRejectedValue(refusal);
    const { editor, edited } = mountEditor({ playlist: sharedIds() });
    drop(edited);
    let saved: boolean | undefined;
    await act(async () => {
      saved = await editor().save();
    });
    expect(saved).toBe(false);
    // The chain visits the second "red"; the first, which "red" leads to, is written before it.
    expect(
      bridge()
        .savedPlaylist()
        .playlist.map((entry) => `${entry.id}:${entry.file}`),
    ).toEqual(['intro:videos/a.mp4', 'red:videos/a.mp4', 'red:videos/b.mp4', 'a.mp4:videos/a.mp4']);
    expect(editor().saveErrors).toEqual(refusal);
    expect(edited().state.unsaved).toBe(true);
  });
});

describe('save', () => {
  it('sends the items in play order with the edition, keeps the editor order, and shows the toast', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const { editor, edited } = mountEditor();
    drop(edited, 'images/menu.png', 'image');
    let saved: boolean | undefined;
    await act(async () => {
      saved = await editor().save();
    });
    expect(saved).toBe(true);
    expect(api.confirmDialog).not.toHaveBeenCalled();
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledExactlyOnceWith(
      '/shows/one',
      expect.anything(),
      edition,
      LOADED,
      { discardUnsavedCopy: true },
    );
    expect(
      bridge()
        .savedPlaylist()
        .playlist.map((entry) => entry.id),
    ).toEqual(['b', 'a', 'menu.png']);
    expect(bridge().savedPlaylist().playlist[2]).toMatchObject({ type: 'image', timeout: 5 });
    expect(edited().state.document.playlist.map((entry) => entry.id)).toEqual(['a', 'b', 'menu.png']);
    expect(edited().state.unsaved).toBe(false);
    expect(editor().savedAt).not.toBeNull();
    act(() => vi.advanceTimersByTime(SAVED_TOAST_MS - 1));
    expect(editor().savedAt).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(editor().savedAt).toBeNull();
  });

  it('arms one timer per save and never cancels one: the first hides the second toast early', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const { editor } = mountEditor();
    await act(() => editor().save());
    act(() => vi.advanceTimersByTime(1000));
    await act(() => editor().save());
    act(() => vi.advanceTimersByTime(SAVED_TOAST_MS - 1000));
    expect(editor().savedAt).toBeNull();
  });

  it.each([
    [1, '1 warning — save anyway?'],
    [3, '3 warnings — save anyway?'],
  ])('asks about %i warning(s) first; Cancel changes nothing', async (count, question) => {
    const receives = [...Array(count).keys()].flatMap((receive) => [receive, receive]);
    const noisy = item('a', { serial_triggers: receives.map((receive) => ({ receive, jump_to: 'b' })) });
    const { editor } = mountEditor({ playlist: { ...playlist(), playlist: [noisy, item('b', { next: 'a' })] } });
    api.confirmDialog.mockResolvedValue(false);
    let saved: boolean | undefined;
    await act(async () => {
      saved = await editor().save();
    });
    expect(api.confirmDialog).toHaveBeenCalledExactlyOnceWith(question);
    expect(saved).toBe(false);
    expect(api.savePlaylistIfUnchanged).not.toHaveBeenCalled();
    expect([editor().saveErrors, editor().savedAt]).toEqual([null, null]);

    api.confirmDialog.mockResolvedValue(true);
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string[]]>([
    [
      'a list',
      ['Duplicate id "a".', 'File "videos/x.mp4" is missing.'],
      ['Duplicate id "a".', 'File "videos/x.mp4" is missing.'],
    ],
    ['one text', 'disk full (os error 28)', ['disk full (os error 28)']],
  ])(
    'sends a playlist with blocking issues without asking; a refusal with %s becomes the save errors',
    async (_case, error, errors) => {
      const { editor, edited } = mountEditor({ playlist: { ...playlist(), play_start: '' } });
      drop(edited);
      api.savePlaylistIfUnchanged.mockRejectedValue(error);
      let saved: boolean | undefined;
      await act(async () => {
        saved = await editor().save();
      });
      expect(api.confirmDialog).not.toHaveBeenCalled();
      expect(saved).toBe(false);
      expect(editor().saveErrors).toEqual(errors);
      expect(edited().state.unsaved).toBe(true);
      act(() => editor().dismissSaveErrors());
      expect(editor().saveErrors).toBeNull();
    },
  );

  it('writes again when nothing is unsaved; success clears earlier errors', async () => {
    const { editor } = mountEditor();
    api.savePlaylistIfUnchanged.mockRejectedValueOnce('nope');
    await act(() => editor().save());
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(2);
    expect(editor().saveErrors).toBeNull();
  });

  it.each<[string, 'earlier' | 'later', string[] | null, boolean]>([
    ['a later refusal stays when the earlier save succeeds late', 'later', ['refused'], false],
    ['a later success stays when the earlier save is refused late', 'later', null, true],
    ['the later outcome replaces an earlier one that came first', 'earlier', ['refused'], true],
  ])('overlapping saves: %s', async (_case, firstReply, errors, toast) => {
    const { editor } = mountEditor();
    const earlier = deferred<{ digest: string }>();
    const later = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValueOnce(earlier.promise).mockReturnValueOnce(later.promise);
    let saves!: Promise<boolean[]>;
    act(() => {
      saves = Promise.all([editor().save(), editor().save()]);
    });
    await settle();
    const laterSucceeds = errors === null;
    const answer = (call: typeof earlier, succeeds: boolean) =>
      succeeds ? call.resolve({ digest: WRITTEN }) : call.reject(['refused']);
    const replies: [typeof earlier, boolean][] = [
      [earlier, !laterSucceeds],
      [later, laterSucceeds],
    ];
    if (firstReply === 'later') replies.reverse();
    for (const [call, succeeds] of replies) {
      answer(call, succeeds);
      await settle();
    }
    await act(() => saves);
    expect(editor().saveErrors).toEqual(errors);
    expect(editor().savedAt !== null).toBe(toast);
  });

  it('keeps the mark for an edit made while the save call is out, which the file does not hold', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    const call = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValue(call.promise);
    let saving!: Promise<boolean>;
    act(() => {
      saving = editor().save();
    });
    drop(edited, 'videos/b.mp4');
    call.resolve({ digest: WRITTEN });
    await act(async () => {
      expect(await saving).toBe(true);
    });
    expect(
      bridge()
        .savedPlaylist()
        .playlist.map((entry) => entry.id),
    ).toEqual(['b', 'a', 'a.mp4']);
    expect(edited().state.unsaved).toBe(true);
    expect(editor().savedAt).not.toBeNull();
  });
});

describe('exact integers', () => {
  it('keeps values beyond 2^53 through edits and into the saved copy', async () => {
    const big = item('a', {
      volume: 9007199254740993n,
      serial_triggers: [{ receive: -9223372036854775808n, jump_to: 'b' }],
    });
    const { editor, edited } = mountEditor({ playlist: { ...playlist(), playlist: [big, item('b', { next: 'a' })] } });
    act(() => edited().select('a'));
    act(() => edited().updateSelected({ next: 'b' }));
    await act(() => editor().save());
    const saved = bridge()
      .savedPlaylist()
      .playlist.find((entry) => entry.id === 'a')!;
    expect(saved.volume).toBe(9007199254740993n);
    expect(saved.serial_triggers[0].receive).toBe(-9223372036854775808n);
  });
});

describe('the file on disk and the copy of unsaved changes', () => {
  const keptDocument = (call = 0) => api.keepUnsavedCopy.mock.calls[call];

  async function afterKeepDelay() {
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS));
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });

  it('keeps the document exactly, with the digest the editing began from, a second after a change', async () => {
    const big = item('a', { volume: 9007199254740993n, note: 'ünknown' } as Partial<Item>);
    const { edited } = mountEditor({ playlist: { ...playlist(), playlist: [big, item('b', { next: 'a' })] } });
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
    drop(edited);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    const [playRoot, digest, text] = keptDocument();
    expect([playRoot, digest]).toEqual(['/shows/one', LOADED]);
    expect(text).toBe(stringifyExact({ ...playlist(), playlist: edited().state.document.playlist }));
    expect(parseExact(text)).toMatchObject({ playlist: [{ volume: 9007199254740993n, note: 'ünknown' }, {}, {}] });
  });

  it('a restored document opens marked unsaved and is not written again until it changes', async () => {
    const { edited } = mountEditor({ restored: true });
    expect(edited().state.unsaved).toBe(true);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
    drop(edited);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
  });

  it('a save expects the loaded file, then the one it wrote, and removes the copy in the same call', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    await afterKeepDelay();
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged.mock.calls[0][3]).toBe(LOADED);
    expect(api.savePlaylistIfUnchanged.mock.calls[0][4]).toEqual({ discardUnsavedCopy: true });
    expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
    drop(edited, 'videos/b.mp4');
    await afterKeepDelay();
    expect(keptDocument(1)[1]).toBe(WRITTEN);
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged.mock.calls[1][3]).toBe(WRITTEN);
    expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
  });

  it('edits made while the save is out are kept once it has answered, with the digest it wrote', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    const call = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValue(call.promise);
    let saving!: Promise<boolean>;
    act(() => {
      saving = editor().save();
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    drop(edited, 'videos/b.mp4');
    await afterKeepDelay();
    await afterKeepDelay();
    // Written now, the copy would outlive the save's removal, or carry the digest from before it.
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
    call.resolve({ digest: WRITTEN });
    await act(() => saving);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    const [, digest, text] = keptDocument();
    expect(digest).toBe(WRITTEN);
    expect(parseExact(text)).toMatchObject({ playlist: [{ id: 'a' }, { id: 'b' }, { id: 'a.mp4' }, { id: 'b.mp4' }] });
    expect(edited().state.unsaved).toBe(true);
  });

  it('a save goes out only after a copy already on its way, so its removal comes last', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    const keeping = deferred<null>();
    api.keepUnsavedCopy.mockReturnValue(keeping.promise);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    let saving!: Promise<boolean>;
    act(() => {
      saving = editor().save();
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.savePlaylistIfUnchanged).not.toHaveBeenCalled();
    keeping.resolve(null);
    await act(async () => {
      expect(await saving).toBe(true);
    });
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(1);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
  });

  it('tells when the save could not remove the copy kept before it', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    api.savePlaylistIfUnchanged.mockResolvedValue({
      digest: WRITTEN,
      copyNotRemoved: 'Read-only file system (os error 30)',
    });
    await act(async () => {
      expect(await editor().save()).toBe(true);
    });
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(
      copyNotRemovedAfterSaveText('Read-only file system (os error 30)'),
      { title: COPY_NOT_REMOVED_TITLE, kind: 'warning' },
    );
    expect(edited().state.unsaved).toBe(false);
  });

  it('says why changes are not being kept, tries again every retry period, and the mark goes when a copy lands', async () => {
    const { editor, edited } = mountEditor();
    api.keepUnsavedCopy.mockRejectedValue('Not a directory (os error 20)');
    drop(edited);
    await afterKeepDelay();
    expect(editor().unkept).toBe('Not a directory (os error 20)');
    await act(() => vi.advanceTimersByTimeAsync(KEEP_RETRY_MS));
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(2);
    expect(editor().unkept).toBe('Not a directory (os error 20)');
    api.keepUnsavedCopy.mockResolvedValue(null);
    await act(() => vi.advanceTimersByTimeAsync(KEEP_RETRY_MS));
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(3);
    expect(editor().unkept).toBeNull();
  });

  it('a save ends the mark and the retries: nothing is left to keep', async () => {
    const { editor, edited } = mountEditor();
    api.keepUnsavedCopy.mockRejectedValue('No space left on device (os error 28)');
    drop(edited);
    await afterKeepDelay();
    expect(editor().unkept).toBe('No space left on device (os error 28)');
    await act(() => editor().save());
    expect(editor().unkept).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(3 * KEEP_RETRY_MS));
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
  });

  it('an editor that is gone keeps nothing more', async () => {
    const { edited, unmount } = mountEditor();
    drop(edited);
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10 * KEEP_DELAY_MS));
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
  });
});
