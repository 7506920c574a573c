import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PlaylistFile } from '../model/types';
import { drop, playlist, scan, sharedIds } from '../testing/editorBridge';
import { item } from '../testing/items';
import { useEditedDocument, type EditedDocumentOptions } from './useEditedDocument';
import { entriesOf } from '../model/growingMap';

vi.mock('../bridge/client');

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

function mountDocument(overrides: Partial<EditedDocumentOptions> = {}) {
  const options: EditedDocumentOptions = { playlist: playlist(), restored: false, scan, ...overrides };
  const view = renderHook(() => useEditedDocument(options));
  return { ...view, edited: () => view.result.current };
}

type Edited = ReturnType<typeof mountDocument>['edited'];

const items = (edited: Edited) => edited().state.document.playlist;

describe('document changes', () => {
  it('a drop appends a unique item at the drop point, neither selected nor start, and marks unsaved', () => {
    const { edited } = mountDocument();
    drop(edited);
    drop(edited);
    expect(items(edited).map((entry) => entry.id)).toEqual(['a', 'b', 'a.mp4', 'a.mp4(2)']);
    expect(edited().places.positions.get('a.mp4(2)')).toEqual({ x: 10, y: 20 });
    expect(edited().places.selectedId).toBeNull();
    expect(edited().state.document.play_start).toBe('b');
    expect(edited().state.unsaved).toBe(true);
    expect(edited().placedFiles.has('videos/a.mp4')).toBe(true);
  });

  it('starts with the circle layout; moving, selecting and focusing leave the mark clear', () => {
    const { edited } = mountDocument();
    expect(edited().places.positions.get('b')).toEqual({ x: 180, y: 0 });
    act(() => edited().moveItem('a', { x: -5, y: 7.5 }));
    act(() => edited().select('a'));
    act(() => edited().focusItem('b'));
    const { places, focusRequest, state } = edited();
    expect(places.positions.get('a')).toEqual({ x: -5, y: 7.5 });
    expect(places.selectedId).toBe('b');
    expect(focusRequest?.id).toBe('b');
    expect(state.unsaved).toBe(false);
  });

  it('makes a new focus request every time, also for the same item', () => {
    const { edited } = mountDocument();
    act(() => edited().focusItem('a'));
    const first = edited().focusRequest;
    act(() => edited().focusItem('a'));
    expect(edited().focusRequest).not.toBe(first);
    expect(edited().focusRequest).toEqual({ id: 'a', nonce: expect.any(Number) });
  });

  it('updates, sets the start and deletes the selected item only', () => {
    const { edited } = mountDocument();
    act(() => edited().updateSelected({ volume: 4 }));
    act(() => edited().makeSelectedStart());
    act(() => edited().deleteSelected());
    expect(edited().state.unsaved).toBe(false);
    expect(edited().selectedItem).toBeNull();

    act(() => edited().select('a'));
    expect(edited().selectedItem?.id).toBe('a');
    expect(edited().selectedIsStart).toBe(false);
    act(() => edited().updateSelected({ volume: 4, next: 'b' }));
    expect(edited().selectedItem).toMatchObject({ volume: 4, next: 'b' });
    expect(edited().state.unsaved).toBe(true);
    act(() => edited().makeSelectedStart());
    expect(edited().state.document.play_start).toBe('a');
    expect(edited().selectedIsStart).toBe(true);
    act(() => edited().deleteSelected());
    expect(items(edited).map((entry) => entry.id)).toEqual(['b']);
    expect(items(edited)[0].next).toBeUndefined();
    expect(edited().state.document.play_start).toBe('');
    expect(edited().places.selectedId).toBeNull();
    expect(edited().places.positions.has('a')).toBe(false);
  });

  it('applies each change to the latest state at once, before it is rendered', () => {
    const { edited } = mountDocument();
    const rendered = edited().state;
    act(() => {
      edited().createItem({ relativePath: 'videos/b.mp4', kind: 'video' }, { x: 0, y: 0 });
      edited().change((current) => ({ ...current, document: { ...current.document, play_start: 'a' } }));
      expect(edited().state).toBe(rendered);
      expect(
        edited()
          .latest()
          .document.playlist.map((entry) => entry.id),
      ).toEqual(['a', 'b', 'b.mp4']);
      expect(edited().latest().document.play_start).toBe('a');
    });
    expect(edited().state).toBe(edited().latest());
    const { state } = edited();
    act(() => edited().change((current) => current));
    expect(edited().state).toBe(state);
  });

  it('a restored document opens marked unsaved', () => {
    const { edited } = mountDocument({ restored: true });
    expect(edited().state.unsaved).toBe(true);
  });
});

describe('items that share an id', () => {
  const nodes = (edited: Edited) =>
    items(edited).map((_entry, i) => [...entriesOf(edited().places.positions).keys()][i]);
  const files = (edited: Edited) => items(edited).map((entry) => `${entry.id}:${entry.file}`);

  it('get a node and a place each; selecting, moving, editing and deleting act on the chosen one', () => {
    const { edited } = mountDocument({ playlist: sharedIds() });
    expect(nodes(edited)).toEqual(['red#1', 'intro', 'red#2']);
    const places = [...entriesOf(edited().places.positions).values()].map(
      (p) => `${Math.round(p.x)},${Math.round(p.y)}`,
    );
    expect(new Set(places).size).toBe(3);

    act(() => edited().select('red#2'));
    expect(edited().selectedItem).toBe(items(edited)[2]);
    expect(edited().places.selectedId).toBe('red#2');
    act(() => edited().moveItem('red#2', { x: 1, y: 2 }));
    expect(edited().places.positions.get('red#2')).toEqual({ x: 1, y: 2 });
    act(() => edited().updateSelected({ file: 'videos/a.mp4', volume: undefined }));
    expect(items(edited).map((entry) => [entry.file, entry.volume, entry.serial_triggers.length])).toEqual([
      ['videos/a.mp4', undefined, 1],
      ['videos/a.mp4', undefined, 0],
      ['videos/a.mp4', undefined, 0],
    ]);

    // Delete takes the chosen bearer only; the other keeps the links to "red" and its place.
    const placeOfFirst = edited().places.positions.get('red#1');
    act(() => edited().deleteSelected());
    expect(files(edited)).toEqual(['red:videos/a.mp4', 'intro:videos/a.mp4']);
    expect(items(edited)[1].next).toBe('red');
    expect(edited().places.positions.get('red')).toEqual(placeOfFirst);
    expect(edited().places.selectedId).toBeNull();
  });

  it('a new id for one bearer mends the duplicate: the selection, the place and the references that reached it stay with it', () => {
    const { edited } = mountDocument({ playlist: sharedIds() });
    expect(edited().issues.map((issue) => issue.message)).toContain(
      'Duplicate id "red" is used by more than one item.',
    );
    act(() => edited().moveItem('red#1', { x: 7, y: 8 }));
    act(() => edited().select('red#1'));
    expect(edited().state.selected).not.toBeNull();
    const key = edited().state.selected;
    act(() => edited().updateSelected({ id: 'red-old' }));
    expect(nodes(edited)).toEqual(['red-old', 'intro', 'red']);
    expect(edited().places.selectedId).toBe('red-old');
    expect(edited().state.selected).toBe(key);
    expect(edited().places.positions.get('red-old')).toEqual({ x: 7, y: 8 });
    expect(items(edited)[1].next).toBe('red-old');
    expect(
      edited()
        .issues.map((issue) => issue.message)
        .filter((message) => message.startsWith('Duplicate')),
    ).toEqual([]);
    expect(edited().state.unsaved).toBe(true);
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
    const { edited } = mountDocument({ playlist });
    act(() => edited().select('x'));
    const before = items(edited);
    let refused: unknown;
    act(() => {
      refused = edited().updateSelected({ file: 'videos/clip.mp4' });
    });
    expect(refused).toBe(
      'This change would make next "clip.mp4" of item "m" lead to another item, and it can\'t be kept on its item ' +
        'by id: another item also has the id "red".',
    );
    expect(items(edited)).toBe(before);
    expect(edited().state.unsaved).toBe(false);
    act(() => {
      refused = edited().updateSelected({ file: 'videos/other.mp4' });
    });
    expect(refused).toBeNull();
    expect(edited().selectedItem!.file).toBe('videos/other.mp4');
  });

  it('a focus from the issue list goes to the first bearer, the one references reach', () => {
    const { edited } = mountDocument({ playlist: sharedIds() });
    act(() => edited().focusItem('red'));
    expect(edited().places.selectedId).toBe('red#1');
    expect(edited().focusRequest?.id).toBe('red#1');
    expect(edited().selectedItem).toBe(items(edited)[0]);
  });

  it('a focus from the find field goes to the very bearer chosen and leaves the mark clear', () => {
    const { edited } = mountDocument({ playlist: sharedIds() });
    act(() => edited().focusNode('red#2'));
    expect(edited().places.selectedId).toBe('red#2');
    expect(edited().focusRequest).toEqual({ id: 'red#2', nonce: expect.any(Number) });
    expect(edited().selectedItem).toBe(items(edited)[2]);
    const first = edited().focusRequest;
    act(() => edited().focusNode('red#2'));
    expect(edited().focusRequest).not.toBe(first);
    expect(edited().state.unsaved).toBe(false);
  });
});
