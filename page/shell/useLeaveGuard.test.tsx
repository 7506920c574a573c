import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { deferred } from '../testing/deferred';
import { answerAsBackendInEachTest, editorProps, drop, GUARD_OPTIONS, LOADED, WRITTEN } from '../testing/editorBridge';
import { settle } from '../testing/settle';
import { FAILURE_TITLES } from './failures';
import { CHANGED_ON_DISK_TITLE } from './saveToDisk';
import { COPY_NOT_REMOVED_TITLE, copyNotRemovedAfterDiscardText, KEEP_DELAY_MS } from './unsavedCopy';
import { useEditedDocument } from './useEditedDocument';
import type { EditorShellProps } from './useEditorShell';
import { CLOSE_GUARD_RETRY_MS, UNSAVED_CHANGES_TEXT, useLeaveGuard } from './useLeaveGuard';
import { useSave } from './useSave';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const bridge = answerAsBackendInEachTest(api);

/** The guard of an editor, with the document it guards and the save its "OK" runs. */
function useGuarding({ playRoot, scan, playlist, diskDigest, restored = false }: EditorShellProps) {
  const edited = useEditedDocument({ playlist, restored, scan });
  const { keeper, ...saving } = useSave({ playRoot, scan, diskDigest, edited });
  return { ...useLeaveGuard({ latest: edited.latest, save: saving.save, keeper }), ...saving, edited };
}

function mountEditor(overrides: Partial<EditorShellProps> = {}) {
  const props = editorProps(overrides);
  const view = renderHook(() => useGuarding(props));
  return { ...view, editor: () => view.result.current, edited: () => view.result.current.edited };
}

describe('guard', () => {
  it('lets the user leave at once when nothing is unsaved', async () => {
    const { editor } = mountEditor();
    let may: boolean | undefined;
    await act(async () => {
      may = await editor().guard();
    });
    expect(may).toBe(true);
    expect(api.showMessage).not.toHaveBeenCalled();
  });

  it.each<[string, string, boolean, boolean]>([
    ['"No" lets go without saving', 'No', true, false],
    ['"Cancel" stays', 'Cancel', false, false],
    ['closing the question stays', 'whatever', false, false],
    ['"OK" saves, then lets go', 'OK', true, true],
  ])('%s', async (_case, answer, mayLeave, saves) => {
    const { editor, edited } = mountEditor();
    drop(edited);
    api.showMessage.mockResolvedValue(answer);
    let may: boolean | undefined;
    await act(async () => {
      may = await editor().guard();
    });
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(UNSAVED_CHANGES_TEXT, GUARD_OPTIONS);
    expect(may).toBe(mayLeave);
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(saves ? 1 : 0);
  });

  it('"OK" with a refused save stays and shows why', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    api.showMessage.mockResolvedValue('OK');
    api.savePlaylistIfUnchanged.mockRejectedValue(['no']);
    let may: boolean | undefined;
    await act(async () => {
      may = await editor().guard();
    });
    expect(may).toBe(false);
    expect(editor().saveErrors).toEqual(['no']);
  });

  it('"OK" asks again when an edit arrived while saving', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    const call = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValueOnce(call.promise);
    api.showMessage.mockResolvedValueOnce('OK').mockResolvedValueOnce('Cancel');
    let guarding!: Promise<boolean>;
    act(() => {
      guarding = editor().guard();
    });
    await settle();
    drop(edited, 'videos/b.mp4');
    call.resolve({ digest: WRITTEN });
    let may: boolean | undefined;
    await act(async () => {
      may = await guarding;
    });
    expect(api.showMessage).toHaveBeenCalledTimes(2);
    expect(may).toBe(false);
    expect(edited().state.unsaved).toBe(true);
  });
});

describe('close interception', () => {
  async function requestClose(): Promise<boolean> {
    let prevented = false;
    await act(async () => {
      await bridge().closeListener!({ preventDefault: () => (prevented = true) });
    });
    return prevented;
  }

  it('always prevents the default close and destroys the window when the guard allows', async () => {
    const { edited } = mountEditor();
    await settle();
    expect(api.onCloseRequested).toHaveBeenCalledTimes(1);
    expect(await requestClose()).toBe(true);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);

    drop(edited);
    api.destroyWindow.mockClear();
    expect(await requestClose()).toBe(true);
    expect(api.showMessage).toHaveBeenCalledTimes(1);
    expect(api.destroyWindow).not.toHaveBeenCalled();
  });

  it('runs the guard on the latest document', async () => {
    const { edited } = mountEditor();
    await settle();
    drop(edited);
    api.showMessage.mockResolvedValue('OK');
    await requestClose();
    expect(
      bridge()
        .savedPlaylist()
        .playlist.map((entry) => entry.id),
    ).toEqual(['b', 'a', 'a.mp4']);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it('asks once when a second close request comes while the question is open', async () => {
    const { edited } = mountEditor();
    await settle();
    drop(edited);
    const answer = deferred<string>();
    api.showMessage.mockReturnValue(answer.promise);
    const first = bridge().closeListener!({ preventDefault() {} });
    await requestClose();
    answer.resolve('No');
    await act(async () => {
      await first;
    });
    expect(api.showMessage).toHaveBeenCalledTimes(1);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it('a failed registration is reported once and retried until it succeeds; closes are guarded from then on', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    api.onCloseRequested
      .mockRejectedValueOnce('listener refused')
      .mockRejectedValueOnce('listener refused again')
      .mockImplementation(async (listener) => {
        bridge().closeListener = listener;
        return bridge().unregister;
      });
    const { editor, edited } = mountEditor();
    await act(async () => {});
    expect(editor().unguarded).toBe(true);
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith('listener refused', {
      title: FAILURE_TITLES.closeGuard,
      kind: 'error',
    });
    for (const attempts of [2, 3]) {
      await act(async () => vi.advanceTimersByTime(CLOSE_GUARD_RETRY_MS));
      expect(api.onCloseRequested).toHaveBeenCalledTimes(attempts);
    }
    expect(editor().unguarded).toBe(false);
    expect(api.showMessage).toHaveBeenCalledTimes(1);

    drop(edited);
    expect(await requestClose()).toBe(true);
    expect(api.showMessage).toHaveBeenLastCalledWith(UNSAVED_CHANGES_TEXT, GUARD_OPTIONS);
    expect(api.destroyWindow).not.toHaveBeenCalled();
  });

  it('tells the user in an error dialog: a close request, when the window cannot be destroyed', async () => {
    mountEditor();
    await settle();
    api.destroyWindow.mockRejectedValue('still here');
    await act(async () => {
      await bridge().closeListener!({ preventDefault() {} });
    });
    expect(api.showMessage).toHaveBeenLastCalledWith('still here', { title: FAILURE_TITLES.close, kind: 'error' });
  });

  it('stops retrying the registration when the editor goes away', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    api.onCloseRequested.mockRejectedValue('listener refused');
    const { unmount } = mountEditor();
    await act(async () => {});
    unmount();
    await act(async () => vi.advanceTimersByTime(10 * CLOSE_GUARD_RETRY_MS));
    expect(api.onCloseRequested).toHaveBeenCalledTimes(1);
  });

  it('unregisters when the editor goes away, also when the registration completes late', async () => {
    const { unmount } = mountEditor();
    await settle();
    unmount();
    expect(bridge().unregister).toHaveBeenCalledTimes(1);

    const late = deferred<() => void>();
    api.onCloseRequested.mockReturnValue(late.promise);
    const second = mountEditor();
    second.unmount();
    const lateUnregister = vi.fn();
    late.resolve(lateUnregister);
    await settle();
    expect(lateUnregister).toHaveBeenCalledTimes(1);
  });
});

describe('the file on disk and the copy of unsaved changes', () => {
  const CHANGED = { changedOnDisk: true as const, digest: 'theirs' };

  async function afterKeepDelay() {
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS));
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });

  it.each<[string, string[], boolean]>([
    ['"Cancel" writes nothing, keeps the mark and the copy, and keeps the window open', ['OK', 'Cancel'], false],
    ['"Overwrite" saves, removing the copy in the same call, and lets go', ['OK', 'Overwrite'], true],
  ])('another program changed the file before the guard\'s "OK": %s', async (_case, answers, leaves) => {
    const { editor, edited } = mountEditor();
    drop(edited);
    await afterKeepDelay();
    api.savePlaylistIfUnchanged.mockRejectedValueOnce(CHANGED);
    for (const answer of answers) api.showMessage.mockResolvedValueOnce(answer);
    let may: boolean | undefined;
    await act(async () => {
      may = await editor().guard();
    });
    expect(api.showMessage.mock.calls.map(([, options]) => options?.title)).toEqual([
      'Unsaved changes',
      CHANGED_ON_DISK_TITLE,
    ]);
    expect(may).toBe(leaves);
    expect(edited().state.unsaved).toBe(!leaves);
    expect(editor().saveErrors).toBeNull();
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(
      leaves ? [LOADED, 'theirs'] : [LOADED],
    );
    expect(api.savePlaylistIfUnchanged.mock.calls.every((call) => call[4]?.discardUnsavedCopy === true)).toBe(true);
    expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
  });

  it('the guard\'s "No" removes the copy before it lets go', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    await afterKeepDelay();
    const removal = deferred<null>();
    api.discardUnsavedCopy.mockReturnValue(removal.promise);
    api.showMessage.mockResolvedValue('No');
    let may: boolean | undefined;
    const guarding = editor()
      .guard()
      .then((answer) => (may = answer));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(1);
    expect(may).toBeUndefined();
    removal.resolve(null);
    await act(() => guarding);
    expect(may).toBe(true);
  });

  it('the guard\'s "No" tells when the copy cannot be removed, and lets go all the same', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    await afterKeepDelay();
    api.discardUnsavedCopy.mockRejectedValue('Permission denied (os error 13)');
    api.showMessage.mockResolvedValueOnce('No').mockResolvedValue('Ok');
    let may: boolean | undefined;
    await act(async () => {
      may = await editor().guard();
    });
    expect(may).toBe(true);
    expect(api.showMessage).toHaveBeenLastCalledWith(
      copyNotRemovedAfterDiscardText('Permission denied (os error 13)'),
      {
        title: COPY_NOT_REMOVED_TITLE,
        kind: 'warning',
      },
    );
  });

  it('after the guard\'s "No", a window that cannot be destroyed keeps the edits again', async () => {
    const { edited } = mountEditor();
    await act(() => vi.advanceTimersByTimeAsync(0));
    drop(edited);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    api.showMessage.mockResolvedValue('No');
    api.destroyWindow.mockRejectedValue('still here');
    await act(async () => {
      await bridge().closeListener!({ preventDefault() {} });
    });
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(1);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(2);
    expect(api.keepUnsavedCopy.mock.calls[1][2]).toBe(api.keepUnsavedCopy.mock.calls[0][2]);
    expect(edited().state.unsaved).toBe(true);
  });
});
