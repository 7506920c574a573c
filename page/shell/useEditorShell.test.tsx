// The shell joins the concerns, each tested in its own file (useEditedDocument, useSave,
// useLeaveGuard, useMenuActions): here, that each panel is given its part of the editor, and that
// the flows which cross concerns use the shell's own document, save, copy and guard.

import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { deferred } from '../testing/deferred';
import { answerAsBackendInEachTest, editorProps, GUARD_OPTIONS, scan, sharedIds } from '../testing/editorBridge';
import { settle } from '../testing/settle';
import { useEditorShell, type EditorShellProps } from './useEditorShell';
import { UNSAVED_CHANGES_TEXT } from './useLeaveGuard';
import { entriesOf } from '../model/growingMap';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const bridge = answerAsBackendInEachTest(api);

function mountEditor(overrides: Partial<EditorShellProps> = {}) {
  const props = editorProps({ recentPlayRoots: ['/shows/two', '/shows/one'], ...overrides });
  const view = renderHook(() => useEditorShell(props));
  return { ...view, props, editor: () => view.result.current };
}

type Editor = ReturnType<typeof mountEditor>['editor'];

const ids = (editor: Editor) => editor().canvas.items.map((entry) => entry.id);

describe('the panels', () => {
  it('are each given their part of the open document', () => {
    const { editor } = mountEditor();
    const { library, canvas, inspector } = editor();
    expect(library).toEqual({ playRoot: '/shows/one', scan, placedFiles: new Set(['videos/a.mp4', 'videos/b.mp4']) });
    expect(ids(editor)).toEqual(['a', 'b']);
    expect(canvas).toMatchObject({
      playRoot: '/shows/one',
      playStart: 'b',
      selectedId: null,
      focusRequest: null,
      zoomToFitNonce: 0,
      issues: [],
    });
    expect([...entriesOf(canvas.positions).keys()]).toEqual(['a', 'b']);
    expect(inspector).toMatchObject({
      playRoot: '/shows/one',
      item: null,
      itemKey: undefined,
      allItems: canvas.items,
      videoFiles: scan.videos,
      isPlayStart: false,
    });
    expect(inspector.knownFiles).toBeDefined();
    expect([editor().playStart, editor().unsaved, editor().otherRecent]).toEqual(['b', false, ['/shows/two']]);
  });

  it('act on that document when they report what the user did, and see each change', () => {
    const { editor } = mountEditor();
    const derived = editor().canvas.derived;

    act(() => editor().canvas.onCreateItem({ relativePath: 'images/menu.png', kind: 'image' }, { x: 1, y: 2 }));
    expect(ids(editor)).toEqual(['a', 'b', 'menu.png']);
    expect(editor().canvas.positions.get('menu.png')).toEqual({ x: 1, y: 2 });
    expect(editor().library.placedFiles.has('images/menu.png')).toBe(true);
    expect(editor().inspector.allItems).toBe(editor().canvas.items);
    expect(editor().unsaved).toBe(true);

    act(() => editor().canvas.onSelect('b'));
    expect(editor().canvas.selectedId).toBe('b');
    expect(editor().inspector.item).toBe(editor().canvas.items[1]);
    expect(editor().inspector.itemKey).toBe(1);
    expect(editor().inspector.isPlayStart).toBe(true);
    act(() => editor().canvas.onMoveItem('b', { x: 5, y: 6 }));
    expect(editor().canvas.positions.get('b')).toEqual({ x: 5, y: 6 });

    act(() => editor().canvas.onFocusItem('a'));
    expect([editor().canvas.selectedId, editor().canvas.focusRequest?.id]).toEqual(['a', 'a']);
    act(() => editor().canvas.onFocusNode('menu.png'));
    expect([editor().canvas.selectedId, editor().canvas.focusRequest?.id]).toEqual(['menu.png', 'menu.png']);
    act(() => {
      expect(editor().inspector.onUpdateItem({ file: 'images/missing.png' })).toBeNull();
    });
    expect(editor().canvas.issues.map((issue) => issue.itemId)).toContain('menu.png');
    act(() => editor().inspector.onSetPlayStart());
    expect([editor().playStart, editor().canvas.playStart, editor().inspector.isPlayStart]).toEqual([
      'menu.png',
      'menu.png',
      true,
    ]);
    act(() => editor().inspector.onDeleteItem());
    expect(ids(editor)).toEqual(['a', 'b']);
    expect(editor().inspector.item).toBeNull();

    act(() => editor().zoomToFit());
    expect(editor().canvas.zoomToFitNonce).toBe(1);
    // One instance of the derived data for the open document, whatever changed.
    expect(editor().canvas.derived).toBe(derived);
  });
  it('bring into view the node an id leads to for the issue list, and the very node chosen for the find field', () => {
    const { editor } = mountEditor({ playlist: sharedIds() });
    act(() => editor().canvas.onFocusItem('red'));
    expect(editor().canvas.focusRequest?.id).toBe('red#1');
    act(() => editor().canvas.onFocusNode('red#2'));
    expect(editor().canvas.focusRequest?.id).toBe('red#2');
  });
});

describe('the flows that cross concerns', () => {
  it('File › Open play-root… answered "OK" saves with the shell\'s save, removes the copy, then brings the picker back', async () => {
    const { editor, props } = mountEditor();
    act(() => editor().canvas.onCreateItem({ relativePath: 'videos/b.mp4', kind: 'video' }, { x: 0, y: 0 }));
    api.showMessage.mockResolvedValue('OK');
    await act(() => editor().openPlayRoot());
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(UNSAVED_CHANGES_TEXT, GUARD_OPTIONS);
    expect(
      bridge()
        .savedPlaylist()
        .playlist.map((entry) => entry.id),
    ).toEqual(['b', 'a', 'b.mp4']);
    expect(editor().unsaved).toBe(false);
    expect(editor().savedAt).not.toBeNull();
    // The save's own call removes the copy.
    expect(api.savePlaylistIfUnchanged.mock.calls[0][4]).toEqual({ discardUnsavedCopy: true });
    expect(api.discardUnsavedCopy).not.toHaveBeenCalled();
    expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(1);
  });

  it('a close request answered "No" removes the copy and lets the window go', async () => {
    const { editor } = mountEditor();
    await settle();
    act(() => editor().canvas.onCreateItem({ relativePath: 'videos/b.mp4', kind: 'video' }, { x: 0, y: 0 }));
    api.showMessage.mockResolvedValue('No');
    await act(async () => {
      await bridge().closeListener!({ preventDefault() {} });
    });
    expect(api.discardUnsavedCopy).toHaveBeenCalledTimes(1);
    expect(api.destroyWindow).toHaveBeenCalledTimes(1);
    expect(api.savePlaylistIfUnchanged).not.toHaveBeenCalled();
  });

  it('shows while the window would close without asking, and while another play-root opens', async () => {
    api.onCloseRequested.mockRejectedValue('listener refused');
    const attempt = deferred<void>();
    const { editor } = mountEditor({ onOpenRecentPath: vi.fn().mockReturnValue(attempt.promise) });
    await settle();
    expect([editor().unguarded, editor().leaving]).toEqual([true, false]);
    let opening!: Promise<void>;
    act(() => {
      opening = editor().openRecent('/shows/two');
    });
    await settle();
    expect(editor().leaving).toBe(true);
    attempt.resolve();
    await act(() => opening);
    expect(editor().leaving).toBe(false);
  });
});

describe('the rehearsal', () => {
  // b → a by next, play_start b (editorProps' show).
  it('starts where play_start leads or at the selected item, and says why it cannot', () => {
    const { editor } = mountEditor({ playlist: { ...editorProps().playlist, play_start: 'nowhere' } });
    expect([editor().rehearseFromStartRefusal, editor().rehearseFromSelectedRefusal]).toEqual([
      'No start item',
      'Select an item first',
    ]);
    act(() => editor().canvas.onSelect('b'));
    expect(editor().rehearseFromSelectedRefusal).toBeNull();
    act(() => editor().rehearseFromSelected());
    expect([editor().rehearsing, editor().canvas.playing!.get()]).toEqual([true, 'b']);

    const started = mountEditor();
    expect(started.editor().rehearseFromStartRefusal).toBeNull();
    act(() => started.editor().rehearseFromStart());
    expect(started.editor().canvas.playing!.get()).toBe('b');
    expect(
      started
        .editor()
        .rehearsal.store.get()!
        .log.map((entry) => entry.text),
    ).toEqual(['start b']);
  });

  it('plays what is on screen: a click cues, a drop is refused; Stop selects the last item played', () => {
    const { editor } = mountEditor();
    act(() => editor().rehearseFromStart());
    act(() => editor().canvas.onSelect('a'));
    expect(editor().canvas.playing!.get()).toBe('a');
    expect(editor().rehearsal.store.get()!.log.at(-1)!.text).toBe('cue a');
    // The empty canvas takes no click, and the selection stays as it was.
    act(() => editor().canvas.onSelect(null));
    expect([editor().canvas.playing!.get(), editor().canvas.selectedId]).toEqual(['a', null]);
    act(() => editor().canvas.onCreateItem({ relativePath: 'images/menu.png', kind: 'image' }, { x: 0, y: 0 }));
    expect([ids(editor), editor().unsaved]).toEqual([['a', 'b'], false]);

    act(() => editor().rehearsal.onStop());
    expect([editor().rehearsing, editor().canvas.playing!.get(), editor().canvas.selectedId]).toEqual([
      false,
      null,
      'a',
    ]);
    expect(editor().inspector.item?.id).toBe('a');
  });

  it('plays the node clicked where items share an id', () => {
    const { editor } = mountEditor({ playlist: sharedIds() });
    act(() => editor().rehearseFromStart());
    act(() => editor().canvas.onSelect('red#2'));
    expect(editor().rehearsal.store.get()!.index).toBe(2);
    expect(editor().canvas.playing!.get()).toBe('red#2');
  });

  it('ends when the editor is left or the window is asked to close, before any question', async () => {
    const { editor, props } = mountEditor();
    await settle();
    const guardListener = bridge().closeListener!;
    act(() => editor().rehearseFromStart());
    await settle();
    // The rehearsal listens too, while it runs.
    const rehearsalListener = bridge().closeListener!;
    expect(rehearsalListener).not.toBe(guardListener);
    await act(async () => {
      await rehearsalListener({ preventDefault() {} });
    });
    expect([editor().rehearsing, editor().canvas.selectedId]).toEqual([false, 'b']);
    expect(bridge().unregister).toHaveBeenCalled();

    act(() => editor().rehearseFromStart());
    await act(() => editor().openPlayRoot());
    expect(editor().rehearsing).toBe(false);
    expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(1);
  });
});
