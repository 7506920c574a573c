import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { deferred } from '../testing/deferred';
import {
  answerAsBackendInEachTest,
  editorProps,
  drop,
  GUARD_OPTIONS,
  playlist,
  WRITTEN,
} from '../testing/editorBridge';
import { item } from '../testing/items';
import { settle } from '../testing/settle';
import { FAILURE_TITLES } from './failures';
import { KEEP_DELAY_MS } from './unsavedCopy';
import { useEditedDocument } from './useEditedDocument';
import type { EditorShellProps } from './useEditorShell';
import { UNSAVED_CHANGES_TEXT, useLeaveGuard } from './useLeaveGuard';
import { useMenuActions } from './useMenuActions';
import { useSave } from './useSave';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const bridge = answerAsBackendInEachTest(api);

/** The menus' actions of an editor, with the document, the save and the guard they use. */
function useMenus({
  playRoot,
  scan,
  playlist,
  diskDigest,
  restored = false,
  recentPlayRoots,
  onOpenPlayRoot,
  onOpenRecentPath,
}: EditorShellProps) {
  const edited = useEditedDocument({ playlist, restored, scan });
  const { keeper, save } = useSave({ playRoot, scan, diskDigest, edited });
  const { guard } = useLeaveGuard({ latest: edited.latest, save, keeper });
  const menu = useMenuActions({
    playRoot,
    recentPlayRoots,
    latest: edited.latest,
    save,
    guard,
    keeper,
    onOpenPlayRoot,
    onOpenRecentPath,
  });
  return { ...menu, edited };
}

function mountEditor(overrides: Partial<EditorShellProps> = {}) {
  const props = editorProps(overrides);
  const view = renderHook(() => useMenus(props));
  return { ...view, props, editor: () => view.result.current, edited: () => view.result.current.edited };
}

describe('leaving', () => {
  it('File › Open play-root… brings the picker back only when the guard allows', async () => {
    const { editor, edited, props } = mountEditor();
    drop(edited);
    await act(() => editor().openPlayRoot());
    expect(props.onOpenPlayRoot).not.toHaveBeenCalled();
    api.showMessage.mockResolvedValue('No');
    await act(() => editor().openPlayRoot());
    expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(1);
  });

  it('opening a recent play-root blocks the editor until the attempt ends; a failed one leaves the edits marked', async () => {
    const attempt = deferred<void>();
    const { editor, edited, props } = mountEditor({ onOpenRecentPath: vi.fn().mockReturnValue(attempt.promise) });
    drop(edited);
    api.showMessage.mockResolvedValue('No');
    let opening!: Promise<void>;
    act(() => {
      opening = editor().openRecent('/shows/two');
    });
    await settle();
    expect(props.onOpenRecentPath).toHaveBeenCalledExactlyOnceWith('/shows/two');
    expect(editor().leaving).toBe(true);
    attempt.resolve();
    await act(() => opening);
    expect(editor().leaving).toBe(false);
    expect(edited().state.unsaved).toBe(true);
  });

  it('does not open a recent play-root when the user stays', async () => {
    const { editor, edited, props } = mountEditor();
    drop(edited);
    await act(() => editor().openRecent('/shows/two'));
    expect(props.onOpenRecentPath).not.toHaveBeenCalled();
    expect(editor().leaving).toBe(false);
  });

  it.each<[string, boolean, string, boolean]>([
    ['open, answered "No"', false, 'No', true],
    ['open, answered "Cancel"', false, 'Cancel', false],
    ['saving after "OK"', true, 'OK', true],
  ])(
    "a close request while File › Open play-root…'s question is %s asks nothing more",
    async (_case, saving, answer, leaves) => {
      const { editor, edited, props } = mountEditor();
      await settle();
      drop(edited);
      const question = deferred<string>();
      const call = deferred<{ digest: string }>();
      api.showMessage.mockReturnValueOnce(question.promise);
      api.savePlaylistIfUnchanged.mockReturnValueOnce(call.promise);
      let opening!: Promise<void>;
      act(() => {
        opening = editor().openPlayRoot();
      });
      await settle();
      if (saving) {
        question.resolve(answer);
        await settle();
        expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(1);
      }
      const closing = bridge().closeListener!({ preventDefault() {} });
      await settle();
      if (!saving) question.resolve(answer);
      call.resolve({ digest: WRITTEN });
      await act(async () => {
        await Promise.all([opening, closing]);
      });
      expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(UNSAVED_CHANGES_TEXT, GUARD_OPTIONS);
      expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(leaves ? 1 : 0);
      expect(api.destroyWindow).toHaveBeenCalledTimes(leaves ? 1 : 0);
    },
  );
});

describe('menu actions', () => {
  it('File › Exit asks the window to close', () => {
    const { editor } = mountEditor();
    editor().exit();
    expect(api.closeWindow).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => Promise<string>, string]>([
    ['the version', () => Promise.resolve('1.2.3'), 'Narvi Author 1.2.3'],
    ['"unknown" when the query fails', () => Promise.reject('no'), 'Narvi Author unknown'],
  ])('About shows %s', async (_case, version, text) => {
    api.getAppVersion.mockImplementation(version);
    api.showMessage.mockResolvedValue('Ok');
    const { editor, edited } = mountEditor();
    await act(() => editor().about());
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(text, { title: 'About Narvi Author' });
    expect(edited().state.unsaved).toBe(false);
  });

  type Mounted = ReturnType<typeof mountEditor>;
  const unsavedEditor = async (mounted: Mounted) => {
    await settle();
    drop(mounted.edited);
    return mounted;
  };
  it.each<[string, (mounted: Mounted) => Promise<unknown>, string, string]>([
    [
      'Exit, when the window refuses to close',
      async ({ editor }) => {
        api.closeWindow.mockRejectedValue('no window');
        await editor().exit();
      },
      FAILURE_TITLES.exit,
      'no window',
    ],
    [
      'Open play-root…, when its question cannot be shown',
      async (mounted) => {
        const { editor, props } = await unsavedEditor(mounted);
        api.showMessage.mockRejectedValueOnce('no dialog').mockResolvedValue('Ok');
        await editor().openPlayRoot();
        expect(props.onOpenPlayRoot).not.toHaveBeenCalled();
      },
      FAILURE_TITLES.openPlayRoot,
      'no dialog',
    ],
    [
      'Open play-root…, when going back to the picker fails',
      async ({ editor, props }) => {
        vi.mocked(props.onOpenPlayRoot).mockImplementation(() => {
          throw new Error('picker gone');
        });
        await editor().openPlayRoot();
      },
      FAILURE_TITLES.openPlayRoot,
      'picker gone',
    ],
    [
      'a recent play-root, when its attempt reports a failed dialog',
      async ({ editor, props }) => {
        vi.mocked(props.onOpenRecentPath).mockRejectedValue('no dialog');
        await editor().openRecent('/shows/two');
        expect(editor().leaving).toBe(false);
      },
      FAILURE_TITLES.openRecent,
      'no dialog',
    ],
    [
      'Save, when the warnings question cannot be shown',
      async ({ editor }) => {
        api.confirmDialog.mockRejectedValue('no dialog');
        await editor().saveFromMenu();
        expect(api.savePlaylistIfUnchanged).not.toHaveBeenCalled();
      },
      FAILURE_TITLES.save,
      'no dialog',
    ],
    [
      'About, when its message cannot be shown',
      async ({ editor }) => {
        api.showMessage.mockRejectedValueOnce('no dialog').mockResolvedValue('Ok');
        await editor().about();
      },
      FAILURE_TITLES.about,
      'no dialog',
    ],
  ])('tells the user in an error dialog: %s', async (_case, run, title, text) => {
    const noisy = item('a', {
      serial_triggers: [
        { receive: 1, jump_to: 'b' },
        { receive: 1, jump_to: 'b' },
      ],
    });
    const mounted = mountEditor({ playlist: { ...playlist(), playlist: [noisy, item('b', { next: 'a' })] } });
    await act(async () => {
      await run(mounted);
    });
    expect(api.showMessage).toHaveBeenLastCalledWith(text, { title, kind: 'error' });
  });

  it('does not loop when the error dialog fails too', async () => {
    api.showMessage.mockRejectedValue('no dialog');
    const { editor } = mountEditor();
    await act(() => editor().about());
    expect(api.showMessage.mock.calls.map(([, options]) => options?.title)).toEqual([
      'About Narvi Author',
      FAILURE_TITLES.about,
    ]);
  });

  it('View › Zoom to fit asks the canvas again each time and leaves the mark clear', () => {
    const { editor, edited } = mountEditor();
    expect(editor().zoomToFitNonce).toBe(0);
    act(() => editor().zoomToFit());
    act(() => editor().zoomToFit());
    expect(editor().zoomToFitNonce).toBe(2);
    expect(edited().state.unsaved).toBe(false);
  });

  it('leaves the open play-root out of the recent list, comparing texts', () => {
    const { editor } = mountEditor({ recentPlayRoots: ['/shows/two', '/shows/one', '/shows/one/'] });
    expect(editor().otherRecent).toEqual(['/shows/two', '/shows/one/']);
  });
});

describe('the file on disk and the copy of unsaved changes', () => {
  async function afterKeepDelay() {
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS));
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });

  it('keeps the edits again when the recent play-root chosen after "No" cannot be opened', async () => {
    const { editor, edited } = mountEditor();
    drop(edited);
    await afterKeepDelay();
    api.showMessage.mockResolvedValue('No');
    await act(() => editor().openRecent('/shows/two'));
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(1);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(2);
  });
});
