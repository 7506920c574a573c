// Random documents (ids shared on and off the play chain, references by id, by file name and to
// nothing, cycles, integers beyond 2^53, awkward Unicode) put through random sequences of the
// user's actions, checked after every step against what the editor promises: nothing is lost,
// the saved copy holds every item once, untouched values stay, and references stay put.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseExact, stringifyExact, type JsonValue } from '../bridge/exactJson';
import type { Item, PlaylistFile } from './types';
import { action, playlistFile, type Action } from '../testing/arbitraries';
import { savedCopy } from './document';
import {
  deleteSelected,
  dropItem,
  initialEditorState,
  moveNode,
  nodeIdsFor,
  patchSelected,
  selectNode,
  startAtSelected,
  type EditorState,
  type ItemKey,
} from './editorState';
import { fileBaseName, resolveItemRef } from './graph';

// --- What is checked ----------------------------------------------------------------------------

/** Every reference of the document, by where it stands, with the key of the item it reaches. */
function targets(state: EditorState): Map<string, ItemKey | null> {
  const items = state.document.playlist;
  const keyOf = (text: string): ItemKey | null => {
    const id = resolveItemRef(items, text);
    if (id === null) return null;
    // An id reaches the first item that bears it; a file name, the first item of that file.
    const index = items.findIndex((entry) => entry.id === text);
    return state.keys[index >= 0 ? index : items.findIndex((entry) => fileBaseName(entry.file) === text)];
  };
  const found = new Map<string, ItemKey | null>([['play_start', keyOf(state.document.play_start)]]);
  items.forEach((entry, i) => {
    if (entry.next !== undefined) found.set(`${state.keys[i]} next`, keyOf(entry.next));
    entry.serial_triggers.forEach((trigger, t) => found.set(`${state.keys[i]} jump ${t}`, keyOf(trigger.jump_to)));
  });
  return found;
}

/** The item of each key. */
function byKey(state: EditorState): Map<ItemKey, Item> {
  return new Map(state.keys.map((key, i) => [key, state.document.playlist[i]]));
}

function run(start: PlaylistFile, actions: readonly Action[]): void {
  let state = initialEditorState(start);
  // What every item was when it appeared, and the fields the actions touched since.
  const original = byKey(state);
  const touched = new Map<ItemKey, Set<string>>([...original.keys()].map((key) => [key, new Set<string>()]));
  let playStartTouched = false;

  for (const step of actions) {
    const before = state;
    const beforeItems = byKey(before);
    const beforeTargets = targets(before);
    const length = before.document.playlist.length;
    const chosen = (n: number) => (length === 0 ? null : n % length);
    // The editor acts on the node the user clicked: select it by its node id, as the canvas does.
    const select = (n: number) => {
      const index = chosen(n);
      if (index === null) return before;
      const selected = selectNode(before, nodeIdsFor(before.document.playlist)[index]);
      expect(selected.selected).toBe(before.keys[index]);
      return selected;
    };
    let acted: ItemKey | null = null;
    // The references this step edits: a `next`, a whole trigger list, play_start.
    const edited: string[] = [];

    switch (step.kind) {
      case 'drop':
        state = dropItem(before, step.payload, step);
        acted = state.keys[state.keys.length - 1];
        original.set(acted, state.document.playlist[state.document.playlist.length - 1]);
        touched.set(acted, new Set());
        break;
      case 'move': {
        const index = chosen(step.at);
        if (index !== null) {
          state = moveNode(before, nodeIdsFor(before.document.playlist)[index], step);
          expect(state.positions.get(before.keys[index])).toEqual({ x: step.x, y: step.y });
        }
        break;
      }
      case 'patch':
        state = select(step.at);
        acted = state.selected;
        state = patchSelected(state, step.patch);
        if (acted !== null) {
          for (const field of Object.keys(step.patch)) touched.get(acted)!.add(field);
          if ('next' in step.patch) edited.push(`${acted} next`);
          if ('serial_triggers' in step.patch) edited.push(`${acted} jump`);
        }
        break;
      case 'start':
        state = startAtSelected(select(step.at));
        if (length > 0) {
          playStartTouched = true;
          edited.push('play_start');
        }
        break;
      case 'delete':
        state = select(step.at);
        acted = state.selected;
        state = deleteSelected(state);
        break;
    }

    // No item disappears but by its own delete; a drop adds exactly its own.
    const expectedKeys = [...before.keys].filter((key) => step.kind !== 'delete' || key !== acted);
    if (step.kind === 'drop') expectedKeys.push(acted!);
    expect(state.keys).toEqual(expectedKeys);
    expect(state.document.playlist).toHaveLength(expectedKeys.length);

    // Only the acted-on item changes, and a delete may take the `next` that named it off others.
    const afterItems = byKey(state);
    for (const [key, entry] of afterItems) {
      const old = beforeItems.get(key);
      if (old === undefined || old === entry || key === acted) continue;
      expect(step.kind).toBe('delete');
      const { next: removed, ...rest } = old;
      expect(removed).toBe(beforeItems.get(acted!)!.id);
      expect(entry).toStrictEqual(rest);
      touched.get(key)!.add('next');
    }
    expect([...state.positions.keys()].sort()).toEqual([...state.keys].sort());
    if (step.kind === 'delete' && before.document.play_start !== state.document.play_start) playStartTouched = true;

    // A reference keeps its target unless it was edited or its target deleted; one that reached
    // nothing may reach a dropped item, which bears the file or id it names.
    const afterTargets = targets(state);
    for (const [where, target] of afterTargets) {
      if (!beforeTargets.has(where) || edited.some((prefix) => where.startsWith(prefix))) continue;
      const was = beforeTargets.get(where)!;
      if (step.kind === 'delete' && was === acted) continue;
      if (step.kind === 'drop' && was === null && target === acted) continue;
      expect({ where, target }).toEqual({ where, target: was });
    }
  }

  // The saved copy: every item exactly once, each as the document holds it.
  const copy = savedCopy(state.document);
  expect(copy.playlist).toHaveLength(state.document.playlist.length);
  expect(new Set(copy.playlist)).toEqual(new Set(state.document.playlist));
  expect(copy.media_path).toBe(start.media_path);
  if (!playStartTouched) expect(copy.play_start).toBe(start.play_start);

  // Every field no action touched is what it was, down to the digits of the written text.
  const finalItems = byKey(state);
  for (const [key, entry] of finalItems) {
    const first = original.get(key)!;
    const untouched = (value: Item) =>
      Object.fromEntries(Object.entries(value).filter(([field]) => !touched.get(key)!.has(field)));
    expect(untouched(entry)).toStrictEqual(untouched(first));
  }
  const text = stringifyExact(copy as unknown as JsonValue);
  expect(parseExact(text)).toEqual(copy);
  expect(stringifyExact(parseExact(text))).toBe(text);
}

describe('the user actions on random documents', () => {
  it('lose nothing, save every item once, keep untouched values and leave references where they point', () => {
    fc.assert(
      fc.property(playlistFile, fc.array(action, { maxLength: 14 }), (start, actions) => run(start, actions)),
      { numRuns: 100 },
    );
    // A deadline against a hang only: the machine running the tests may be busy.
  }, 60_000);

  it('are checked on documents with ids shared on the chain and references by file name', () => {
    // The case a user meets after a merge: intro → red → intro, another "red" off the chain,
    // a start by file name; then a drop of that file and deletes of either "red".
    const doc: PlaylistFile = {
      play_start: 'intro.mp4',
      media_path: '.',
      playlist: [
        {
          type: 'video',
          id: 'red',
          file: 'videos/red',
          serial_triggers: [{ receive: 2n ** 60n, jump_to: 'intro.mp4' }],
          time_triggers: [],
        },
        { type: 'video', id: 'intro', file: 'videos/intro.mp4', next: 'red', serial_triggers: [], time_triggers: [] },
        { type: 'video', id: 'red', file: 'videos/clip.mp4', next: 'intro', serial_triggers: [], time_triggers: [] },
      ],
    };
    const drop: Action = { kind: 'drop', payload: { relativePath: 'videos/intro.mp4', kind: 'video' }, x: 0, y: 0 };
    for (const actions of [
      [drop],
      [drop, { kind: 'delete', at: 0 } as Action],
      [{ kind: 'delete', at: 2 } as Action, drop],
    ]) {
      run(doc, actions);
    }
  });
});
