import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import * as client from '../bridge/client';
import { deferred } from '../testing/deferred';
import { edition } from '../model/edition';
import type { Item, PlaylistFile, ScanResult } from '../model/types';
import { parseExact, stringifyExact } from '../bridge/exactJson';
import { CHANGED_ON_DISK_TITLE } from './saveToDisk';
import { KEEP_DELAY_MS } from './unsavedCopy';
import { useEditorShell, type EditorShellProps } from './useEditorShell';
import { FAILURE_TITLES } from './failures';
import { SAVED_TOAST_MS } from './useSave';
import { CLOSE_GUARD_RETRY_MS, UNSAVED_CHANGES_TEXT } from './useLeaveGuard';
import { item } from '../testing/items';
import { settle } from '../testing/settle';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const scan: ScanResult = {
  videos: [
    { name: 'a.mp4', relative_path: 'videos/a.mp4' },
    { name: 'b.mp4', relative_path: 'videos/b.mp4' },
  ],
  images: [{ name: 'menu.png', relative_path: 'images/menu.png' }],
};

/** b → a by next; play_start b; so the saved order is b, a while the document keeps a, b. */
const playlist = (): PlaylistFile => ({
  play_start: 'b',
  media_path: '.',
  playlist: [item('a'), item('b', { next: 'a' })],
});

/** What the editor was opened with, and what each save wrote, as far as the backend says. */
const LOADED = 'digest of the loaded file';
const WRITTEN = 'digest of the written file';

const GUARD_OPTIONS = { title: 'Unsaved changes', kind: 'warning', buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' } };

let closeListener: client.CloseRequestListener | null;
let unregister: Mock<() => void>;

beforeEach(() => {
  closeListener = null;
  unregister = vi.fn<() => void>();
  api.onCloseRequested.mockImplementation(async (listener) => {
    closeListener = listener;
    return unregister;
  });
  api.savePlaylistIfUnchanged.mockResolvedValue({ digest: WRITTEN });
  api.keepUnsavedCopy.mockResolvedValue(null);
  api.discardUnsavedCopy.mockResolvedValue(null);
  api.confirmDialog.mockResolvedValue(true);
  api.showMessage.mockResolvedValue('Cancel');
  api.destroyWindow.mockResolvedValue(null);
  api.closeWindow.mockResolvedValue(null);
  api.getAppVersion.mockResolvedValue('1.2.3');
});

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
  vi.useRealTimers();
});

function mountEditor(overrides: Partial<EditorShellProps> = {}) {
  const props: EditorShellProps = {
    playRoot: '/shows/one',
    scan,
    playlist: playlist(),
    diskDigest: LOADED,
    recentPlayRoots: [],
    onOpenPlayRoot: vi.fn(),
    onOpenRecentPath: vi.fn().mockResolvedValue(undefined),
    ...overrides,
  };
  const view = renderHook(() => useEditorShell(props));
  return { ...view, props, editor: () => view.result.current };
}

type Editor = ReturnType<typeof mountEditor>['editor'];

function drop(editor: Editor, relativePath = 'videos/a.mp4', kind: 'video' | 'image' = 'video') {
  act(() => editor().canvas.onCreateItem({ relativePath, kind }, { x: 10, y: 20 }));
}

const savedPlaylist = (call = 0) => api.savePlaylistIfUnchanged.mock.calls[call][1];

describe('document changes', () => {
  it('a drop appends a unique item at the drop point, neither selected nor start, and marks unsaved', () => {
    const { editor } = mountEditor();
    drop(editor);
    drop(editor);
    const { canvas } = editor();
    expect(canvas.items.map((entry) => entry.id)).toEqual(['a', 'b', 'a.mp4', 'a.mp4(2)']);
    expect(canvas.positions.get('a.mp4(2)')).toEqual({ x: 10, y: 20 });
    expect(canvas.selectedId).toBeNull();
    expect(canvas.playStart).toBe('b');
    expect(editor().unsaved).toBe(true);
    expect(editor().library.placedFiles.has('videos/a.mp4')).toBe(true);
  });

  it('starts with the circle layout; moving, selecting, focusing and zooming leave the mark clear', () => {
    const { editor } = mountEditor();
    expect(editor().canvas.positions.get('b')).toEqual({ x: 180, y: 0 });
    act(() => editor().canvas.onMoveItem('a', { x: -5, y: 7.5 }));
    act(() => editor().canvas.onSelect('a'));
    act(() => editor().canvas.onFocusItem('b'));
    act(() => editor().zoomToFit());
    const { canvas, unsaved } = editor();
    expect(canvas.positions.get('a')).toEqual({ x: -5, y: 7.5 });
    expect(canvas.selectedId).toBe('b');
    expect(canvas.focusRequest?.id).toBe('b');
    expect(canvas.zoomToFitNonce).toBe(1);
    expect(unsaved).toBe(false);
  });

  it('makes a new focus request every time, also for the same item', () => {
    const { editor } = mountEditor();
    act(() => editor().canvas.onFocusItem('a'));
    const first = editor().canvas.focusRequest;
    act(() => editor().canvas.onFocusItem('a'));
    expect(editor().canvas.focusRequest).not.toBe(first);
    expect(editor().canvas.focusRequest).toEqual({ id: 'a', nonce: expect.any(Number) });
  });

  it('updates, sets the start and deletes the selected item only', () => {
    const { editor } = mountEditor();
    act(() => editor().inspector.onUpdateItem({ volume: 4 }));
    act(() => editor().inspector.onSetPlayStart());
    act(() => editor().inspector.onDeleteItem());
    expect(editor().unsaved).toBe(false);
    expect(editor().inspector.item).toBeNull();

    act(() => editor().canvas.onSelect('a'));
    expect(editor().inspector.item?.id).toBe('a');
    expect(editor().inspector.isPlayStart).toBe(false);
    act(() => editor().inspector.onUpdateItem({ volume: 4, next: 'b' }));
    expect(editor().inspector.item).toMatchObject({ volume: 4, next: 'b' });
    expect(editor().unsaved).toBe(true);
    act(() => editor().inspector.onSetPlayStart());
    expect(editor().playStart).toBe('a');
    expect(editor().inspector.isPlayStart).toBe(true);
    act(() => editor().inspector.onDeleteItem());
    expect(editor().canvas.items.map((entry) => entry.id)).toEqual(['b']);
    expect(editor().canvas.items[0].next).toBeUndefined();
    expect(editor().playStart).toBe('');
    expect(editor().canvas.selectedId).toBeNull();
    expect(editor().canvas.positions.has('a')).toBe(false);
  });
});

describe('items that share an id', () => {
  // intro → red → intro on the chain; the first "red" is off it (the chain follows the last).
  const shared = (): PlaylistFile => ({
    play_start: 'intro',
    media_path: '.',
    playlist: [
      item('red', { file: 'videos/a.mp4', serial_triggers: [{ receive: 1, jump_to: 'intro' }] }),
      item('intro', { file: 'videos/a.mp4', next: 'red' }),
      item('red', { file: 'videos/b.mp4', next: 'intro', volume: 30 }),
    ],
  });
  const nodes = (editor: Editor) => editor().canvas.items.map((_entry, i) => [...editor().canvas.positions.keys()][i]);
  const files = (editor: Editor) => editor().canvas.items.map((entry) => `${entry.id}:${entry.file}`);

  it('get a node and a place each; selecting, moving, editing and deleting act on the chosen one', () => {
    const { editor } = mountEditor({ playlist: shared() });
    expect(nodes(editor)).toEqual(['red#1', 'intro', 'red#2']);
    const places = [...editor().canvas.positions.values()].map((p) => `${Math.round(p.x)},${Math.round(p.y)}`);
    expect(new Set(places).size).toBe(3);

    act(() => editor().canvas.onSelect('red#2'));
    expect(editor().inspector.item).toBe(editor().canvas.items[2]);
    expect(editor().canvas.selectedId).toBe('red#2');
    act(() => editor().canvas.onMoveItem('red#2', { x: 1, y: 2 }));
    expect(editor().canvas.positions.get('red#2')).toEqual({ x: 1, y: 2 });
    act(() => editor().inspector.onUpdateItem({ file: 'videos/a.mp4', volume: undefined }));
    expect(editor().canvas.items.map((entry) => [entry.file, entry.volume, entry.serial_triggers.length])).toEqual([
      ['videos/a.mp4', undefined, 1],
      ['videos/a.mp4', undefined, 0],
      ['videos/a.mp4', undefined, 0],
    ]);

    // Delete takes the chosen bearer only; the other keeps the links to "red" and its place.
    const placeOfFirst = editor().canvas.positions.get('red#1');
    act(() => editor().inspector.onDeleteItem());
    expect(files(editor)).toEqual(['red:videos/a.mp4', 'intro:videos/a.mp4']);
    expect(editor().canvas.items[1].next).toBe('red');
    expect(editor().canvas.positions.get('red')).toEqual(placeOfFirst);
    expect(editor().canvas.selectedId).toBeNull();
  });

  it('a new id for one bearer mends the duplicate: the selection, the place and the references that reached it stay with it', () => {
    const { editor } = mountEditor({ playlist: shared() });
    expect(editor().canvas.issues.map((issue) => issue.message)).toContain(
      'Duplicate id "red" is used by more than one item.',
    );
    act(() => editor().canvas.onMoveItem('red#1', { x: 7, y: 8 }));
    act(() => editor().canvas.onSelect('red#1'));
    expect(editor().inspector.itemKey).toBeDefined();
    const key = editor().inspector.itemKey;
    act(() => editor().inspector.onUpdateItem({ id: 'red-old' }));
    expect(nodes(editor)).toEqual(['red-old', 'intro', 'red']);
    expect(editor().canvas.selectedId).toBe('red-old');
    expect(editor().inspector.itemKey).toBe(key);
    expect(editor().canvas.positions.get('red-old')).toEqual({ x: 7, y: 8 });
    expect(editor().canvas.items[1].next).toBe('red-old');
    expect(
      editor()
        .canvas.issues.map((issue) => issue.message)
        .filter((message) => message.startsWith('Duplicate')),
    ).toEqual([]);
    expect(editor().unsaved).toBe(true);
  });

  it('an edit that would move a reference it cannot keep on its item is refused: the answer says why, nothing changes', () => {
    const playlist: PlaylistFile = {
      play_start: 'm',
      media_path: '.',
      playlist: [
        item('red', { file: 'videos/1.mp4' }),
        item('x'),
        item('red', { file: 'videos/clip.mp4' }),
        item('m', { next: 'clip.mp4' }),
      ],
    };
    const { editor } = mountEditor({ playlist });
    act(() => editor().canvas.onSelect('x'));
    const before = editor().canvas.items;
    let refused: unknown;
    act(() => {
      refused = editor().inspector.onUpdateItem({ file: 'videos/clip.mp4' });
    });
    expect(refused).toBe(
      'This change would make next "clip.mp4" of item "m" lead to another item, and it can\'t be kept on its item ' +
        'by id: another item also has the id "red".',
    );
    expect(editor().canvas.items).toBe(before);
    expect(editor().unsaved).toBe(false);
    act(() => {
      refused = editor().inspector.onUpdateItem({ file: 'videos/other.mp4' });
    });
    expect(refused).toBeNull();
    expect(editor().inspector.item!.file).toBe('videos/other.mp4');
  });

  it('a focus from the issue list goes to the first bearer, the one references reach', () => {
    const { editor } = mountEditor({ playlist: shared() });
    act(() => editor().canvas.onFocusItem('red'));
    expect(editor().canvas.selectedId).toBe('red#1');
    expect(editor().canvas.focusRequest?.id).toBe('red#1');
    expect(editor().inspector.item).toBe(editor().canvas.items[0]);
  });

  it('a focus from the find field goes to the very bearer chosen and leaves the mark clear', () => {
    const { editor } = mountEditor({ playlist: shared() });
    act(() => editor().canvas.onFocusNode('red#2'));
    expect(editor().canvas.selectedId).toBe('red#2');
    expect(editor().canvas.focusRequest).toEqual({ id: 'red#2', nonce: expect.any(Number) });
    expect(editor().inspector.item).toBe(editor().canvas.items[2]);
    const first = editor().canvas.focusRequest;
    act(() => editor().canvas.onFocusNode('red#2'));
    expect(editor().canvas.focusRequest).not.toBe(first);
    expect(editor().unsaved).toBe(false);
  });

  it('a save sends every item once, so the backend sees the duplicate; its refusal is shown and the mark stays', async () => {
    const refusal = ['Duplicate id "red" is used by more than one item.'];
    api.savePlaylistIfUnchanged.mockRejectedValue(refusal);
    const { editor } = mountEditor({ playlist: shared() });
    drop(editor);
    let saved: boolean | undefined;
    await act(async () => {
      saved = await editor().save();
    });
    expect(saved).toBe(false);
    // The chain visits the second "red"; the first, which "red" leads to, is written before it.
    expect(savedPlaylist().playlist.map((entry) => `${entry.id}:${entry.file}`)).toEqual([
      'intro:videos/a.mp4',
      'red:videos/a.mp4',
      'red:videos/b.mp4',
      'a.mp4:videos/a.mp4',
    ]);
    expect(editor().saveErrors).toEqual(refusal);
    expect(editor().unsaved).toBe(true);
  });
});

describe('save', () => {
  it('sends the items in play order with the edition, keeps the editor order, and shows the toast', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const { editor } = mountEditor();
    drop(editor, 'images/menu.png', 'image');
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
    );
    expect(savedPlaylist().playlist.map((entry) => entry.id)).toEqual(['b', 'a', 'menu.png']);
    expect(savedPlaylist().playlist[2]).toMatchObject({ type: 'image', timeout: 5 });
    expect(editor().canvas.items.map((entry) => entry.id)).toEqual(['a', 'b', 'menu.png']);
    expect(editor().unsaved).toBe(false);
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
      const { editor } = mountEditor({ playlist: { ...playlist(), play_start: '' } });
      drop(editor);
      api.savePlaylistIfUnchanged.mockRejectedValue(error);
      let saved: boolean | undefined;
      await act(async () => {
        saved = await editor().save();
      });
      expect(api.confirmDialog).not.toHaveBeenCalled();
      expect(saved).toBe(false);
      expect(editor().saveErrors).toEqual(errors);
      expect(editor().unsaved).toBe(true);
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
    const { editor } = mountEditor();
    drop(editor);
    const call = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValue(call.promise);
    let saving!: Promise<boolean>;
    act(() => {
      saving = editor().save();
    });
    drop(editor, 'videos/b.mp4');
    call.resolve({ digest: WRITTEN });
    await act(async () => {
      expect(await saving).toBe(true);
    });
    expect(savedPlaylist().playlist.map((entry) => entry.id)).toEqual(['b', 'a', 'a.mp4']);
    expect(editor().unsaved).toBe(true);
    expect(editor().savedAt).not.toBeNull();
  });
});

describe('guard and leaving', () => {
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
    const { editor } = mountEditor();
    drop(editor);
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
    const { editor } = mountEditor();
    drop(editor);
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
    const { editor } = mountEditor();
    drop(editor);
    const call = deferred<{ digest: string }>();
    api.savePlaylistIfUnchanged.mockReturnValueOnce(call.promise);
    api.showMessage.mockResolvedValueOnce('OK').mockResolvedValueOnce('Cancel');
    let guarding!: Promise<boolean>;
    act(() => {
      guarding = editor().guard();
    });
    await settle();
    drop(editor, 'videos/b.mp4');
    call.resolve({ digest: WRITTEN });
    let may: boolean | undefined;
    await act(async () => {
      may = await guarding;
    });
    expect(api.showMessage).toHaveBeenCalledTimes(2);
    expect(may).toBe(false);
    expect(editor().unsaved).toBe(true);
  });

  it('File › Open play-root… brings the picker back only when the guard allows', async () => {
    const { editor, props } = mountEditor();
    drop(editor);
    await act(() => editor().openPlayRoot());
    expect(props.onOpenPlayRoot).not.toHaveBeenCalled();
    api.showMessage.mockResolvedValue('No');
    await act(() => editor().openPlayRoot());
    expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(1);
  });

  it('opening a recent play-root blocks the editor until the attempt ends; a failed one leaves the edits marked', async () => {
    const attempt = deferred<void>();
    const { editor, props } = mountEditor({ onOpenRecentPath: vi.fn().mockReturnValue(attempt.promise) });
    drop(editor);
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
    expect(editor().unsaved).toBe(true);
  });

  it('does not open a recent play-root when the user stays', async () => {
    const { editor, props } = mountEditor();
    drop(editor);
    await act(() => editor().openRecent('/shows/two'));
    expect(props.onOpenRecentPath).not.toHaveBeenCalled();
    expect(editor().leaving).toBe(false);
  });
});

describe('close interception', () => {
  async function requestClose(): Promise<boolean> {
    let prevented = false;
    await act(async () => {
      await closeListener!({ preventDefault: () => (prevented = true) });
    });
    return prevented;
  }

  it('always prevents the default close and destroys the window when the guard allows', async () => {
    const { editor } = mountEditor();
    await settle();
    expect(api.onCloseRequested).toHaveBeenCalledTimes(1);
    expect(await requestClose()).toBe(true);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);

    drop(editor);
    api.destroyWindow.mockClear();
    expect(await requestClose()).toBe(true);
    expect(api.showMessage).toHaveBeenCalledTimes(1);
    expect(api.destroyWindow).not.toHaveBeenCalled();
  });

  it('runs the guard on the latest document', async () => {
    const { editor } = mountEditor();
    await settle();
    drop(editor);
    api.showMessage.mockResolvedValue('OK');
    await requestClose();
    expect(savedPlaylist().playlist.map((entry) => entry.id)).toEqual(['b', 'a', 'a.mp4']);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it('asks once when a second close request comes while the question is open', async () => {
    const { editor } = mountEditor();
    await settle();
    drop(editor);
    const answer = deferred<string>();
    api.showMessage.mockReturnValue(answer.promise);
    const first = closeListener!({ preventDefault() {} });
    await requestClose();
    answer.resolve('No');
    await act(async () => {
      await first;
    });
    expect(api.showMessage).toHaveBeenCalledTimes(1);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it.each<[string, boolean, string, boolean]>([
    ['open, answered "No"', false, 'No', true],
    ['open, answered "Cancel"', false, 'Cancel', false],
    ['saving after "OK"', true, 'OK', true],
  ])(
    "a close request while File › Open play-root…'s question is %s asks nothing more",
    async (_case, saving, answer, leaves) => {
      const { editor, props } = mountEditor();
      await settle();
      drop(editor);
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
      const closing = closeListener!({ preventDefault() {} });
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

  it('a failed registration is reported once and retried until it succeeds; closes are guarded from then on', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    api.onCloseRequested
      .mockRejectedValueOnce('listener refused')
      .mockRejectedValueOnce('listener refused again')
      .mockImplementation(async (listener) => {
        closeListener = listener;
        return unregister;
      });
    const { editor } = mountEditor();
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

    drop(editor);
    expect(await requestClose()).toBe(true);
    expect(api.showMessage).toHaveBeenLastCalledWith(UNSAVED_CHANGES_TEXT, GUARD_OPTIONS);
    expect(api.destroyWindow).not.toHaveBeenCalled();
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
    expect(unregister).toHaveBeenCalledTimes(1);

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
    const { editor } = mountEditor();
    await act(() => editor().about());
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(text, { title: 'About Narvi Author' });
    expect(editor().unsaved).toBe(false);
  });

  type Mounted = ReturnType<typeof mountEditor>;
  const unsavedEditor = async (mounted: Mounted) => {
    await settle();
    drop(mounted.editor);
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
    [
      'a close request, when the window cannot be destroyed',
      async () => {
        await settle();
        api.destroyWindow.mockRejectedValue('still here');
        await closeListener!({ preventDefault() {} });
      },
      FAILURE_TITLES.close,
      'still here',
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

  it('leaves the open play-root out of the recent list, comparing texts', () => {
    const { editor } = mountEditor({ recentPlayRoots: ['/shows/two', '/shows/one', '/shows/one/'] });
    expect(editor().otherRecent).toEqual(['/shows/two', '/shows/one/']);
  });
});

describe('exact integers', () => {
  it('keeps values beyond 2^53 through edits and into the saved copy', async () => {
    const big = item('a', {
      volume: 9007199254740993n,
      serial_triggers: [{ receive: -9223372036854775808n, jump_to: 'b' }],
    });
    const { editor } = mountEditor({ playlist: { ...playlist(), playlist: [big, item('b', { next: 'a' })] } });
    act(() => editor().canvas.onSelect('a'));
    act(() => editor().inspector.onUpdateItem({ next: 'b' }));
    await act(() => editor().save());
    const saved = savedPlaylist().playlist.find((entry) => entry.id === 'a')!;
    expect(saved.volume).toBe(9007199254740993n);
    expect(saved.serial_triggers[0].receive).toBe(-9223372036854775808n);
  });
});

describe('the file on disk and the copy of unsaved changes', () => {
  const CHANGED = { changedOnDisk: true as const, digest: 'theirs' };
  const keptDocument = (call = 0) => api.keepUnsavedCopy.mock.calls[call];

  async function afterKeepDelay() {
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS));
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });

  it('keeps the document exactly, with the digest the editing began from, a second after a change', async () => {
    const big = item('a', { volume: 9007199254740993n, note: 'ünknown' } as Partial<Item>);
    const { editor } = mountEditor({ playlist: { ...playlist(), playlist: [big, item('b', { next: 'a' })] } });
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
    drop(editor);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
    const [playRoot, digest, text] = keptDocument();
    expect([playRoot, digest]).toEqual(['/shows/one', LOADED]);
    expect(text).toBe(stringifyExact({ ...playlist(), playlist: editor().canvas.items }));
    expect(parseExact(text)).toMatchObject({ playlist: [{ volume: 9007199254740993n, note: 'ünknown' }, {}, {}] });
  });

  it('a restored document opens marked unsaved and is not written again until it changes', async () => {
    const { editor } = mountEditor({ restored: true });
    expect(editor().unsaved).toBe(true);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
    drop(editor);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(1);
  });

  it('a save expects the loaded file, then the one it wrote, and removes the copy', async () => {
    const { editor } = mountEditor();
    drop(editor);
    await afterKeepDelay();
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged.mock.calls[0][3]).toBe(LOADED);
    expect(api.discardUnsavedCopy).toHaveBeenCalledExactlyOnceWith('/shows/one');
    drop(editor, 'videos/b.mp4');
    await afterKeepDelay();
    expect(keptDocument(1)[1]).toBe(WRITTEN);
    await act(() => editor().save());
    expect(api.savePlaylistIfUnchanged.mock.calls[1][3]).toBe(WRITTEN);
  });

  it.each<[string, string[], boolean]>([
    ['"Cancel" writes nothing, keeps the mark and the copy, and keeps the window open', ['OK', 'Cancel'], false],
    ['"Overwrite" saves, removes the copy and lets go', ['OK', 'Overwrite'], true],
  ])('another program changed the file before the guard\'s "OK": %s', async (_case, answers, leaves) => {
    const { editor } = mountEditor();
    drop(editor);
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
    expect(editor().unsaved).toBe(!leaves);
    expect(editor().saveErrors).toBeNull();
    expect(api.savePlaylistIfUnchanged.mock.calls.map((call) => call[3])).toEqual(
      leaves ? [LOADED, 'theirs'] : [LOADED],
    );
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(leaves ? 1 : 0);
  });

  it('the guard\'s "No" removes the copy before it lets go', async () => {
    const { editor } = mountEditor();
    drop(editor);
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

  it('keeps the edits again when the recent play-root chosen after "No" cannot be opened', async () => {
    const { editor } = mountEditor();
    drop(editor);
    await afterKeepDelay();
    api.showMessage.mockResolvedValue('No');
    await act(() => editor().openRecent('/shows/two'));
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(1);
    await afterKeepDelay();
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(2);
  });

  it('an editor that is gone keeps nothing more', async () => {
    const { editor, unmount } = mountEditor();
    drop(editor);
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10 * KEEP_DELAY_MS));
    expect(api.keepUnsavedCopy).not.toHaveBeenCalled();
  });
});
