// Random documents (ids shared on and off the play chain, references by id, by file name and to
// nothing, ids that are other items' file names, names that differ only in letter case, cycles,
// integers beyond 2^53, awkward Unicode) put through random sequences of the user's actions, made
// as the editor makes them, and checked after every step against what the editor promises:
// nothing is lost, untouched values stay, no reference leads to another item unless the user
// edited it, and the saved text, read back, leads every reference where the editor did.

import { entriesOf } from './growingMap';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseExact, stringifyExact, type JsonValue } from '../bridge/exactJson';
import type { Item, PlaylistFile } from './types';
import { action, playlistFile, type Action } from '../testing/arbitraries';
import { perform } from '../testing/userActions';
import { savedCopy } from './document';
import { initialEditorState, type EditorState, type ItemKey } from './editorState';
import { fileBaseName } from './graph';

// --- What is checked ----------------------------------------------------------------------------

/**
 * Where each reference of a document leads, by where it stands ("play_start", "<key> next",
 * "<key> jump <n>"), as the item's key or null. A reference leads to the first item bearing its
 * id, else to the first whose file has it as its name. An empty play_start is no start and an
 * empty `next` no link; an empty jump target is followed like any other, as the canvas does.
 */
function targets(items: readonly Item[], playStart: string, keys: readonly ItemKey[]): Map<string, ItemKey | null> {
  const keyOf = (text: string): ItemKey | null => {
    const byId = items.findIndex((entry) => entry.id === text);
    const index = byId >= 0 ? byId : items.findIndex((entry) => fileBaseName(entry.file) === text);
    return index >= 0 ? keys[index] : null;
  };
  const found = new Map<string, ItemKey | null>([['play_start', playStart.trim() === '' ? null : keyOf(playStart)]]);
  items.forEach((entry, i) => {
    if (entry.next !== undefined) found.set(`${keys[i]} next`, entry.next === '' ? null : keyOf(entry.next));
    entry.serial_triggers.forEach((trigger, t) => found.set(`${keys[i]} jump ${t}`, keyOf(trigger.jump_to)));
  });
  return found;
}

const targetsOf = (state: EditorState) => targets(state.document.playlist, state.document.play_start, state.keys);

/** The item of each key. */
function byKey(state: EditorState): Map<ItemKey, Item> {
  return new Map(state.keys.map((key, i) => [key, state.document.playlist[i]]));
}

/** The item without its references' texts: what an edit that keeps references on their items leaves. */
function withoutRefTexts(entry: Item) {
  const { next: _next, serial_triggers, ...rest } = entry;
  return { ...rest, receives: serial_triggers.map((trigger) => String(trigger.receive)) };
}

/**
 * The saved copy written, read back as the editor would open it, and saved again: every reference
 * leads to the item the editor's did, and, where the backend takes the file (no id shared), the
 * second save writes the same text.
 */
function checkSaved(state: EditorState): PlaylistFile {
  const copy = savedCopy(state.document);
  const text = stringifyExact(copy as unknown as JsonValue);
  const reopened = parseExact(text) as unknown as PlaylistFile;
  // The copy holds the editor's own items, each once: the key of each place follows.
  const keyOfItem = new Map(state.document.playlist.map((entry, i) => [entry, state.keys[i]]));
  const savedKeys = copy.playlist.map((entry) => keyOfItem.get(entry)!);
  expect(new Set(savedKeys).size).toBe(state.keys.length);
  expect(targets(reopened.playlist, reopened.play_start, savedKeys)).toEqual(targetsOf(state));
  const ids = state.document.playlist.map((entry) => entry.id);
  if (new Set(ids).size === ids.length) expect(stringifyExact(savedCopy(reopened) as unknown as JsonValue)).toBe(text);
  return copy;
}

function run(start: PlaylistFile, actions: readonly Action[]): void {
  let state = initialEditorState(start);
  // What every item was when it appeared, and the fields the actions touched since.
  const original = byKey(state);
  const touched = new Map<ItemKey, Set<string>>([...original.keys()].map((key) => [key, new Set<string>()]));
  let playStartTouched = false;
  checkSaved(state);

  for (const step of actions) {
    const before = state;
    const beforeItems = byKey(before);
    const beforeTargets = targetsOf(before);
    const performed = perform(before, step);
    const { acted, refused } = performed;
    state = performed.state;

    // A refused edit changes nothing, and says which reference it would have moved.
    if (refused !== null) {
      expect(['relink', 'rename']).toContain(step.kind);
      expect(refused).toMatch(/^This change would make (play_start|next|jump_to) ".*" .*lead to another item/s);
      expect(state.document).toBe(before.document);
    }
    const changed = state.document !== before.document;
    // The references the user edited: a `next`, a whole trigger list, play_start.
    const edited: string[] = [];
    if (changed && step.kind === 'patch') {
      for (const field of Object.keys(step.patch)) touched.get(acted!)!.add(field);
      if ('next' in step.patch) edited.push(`${acted} next`);
      if ('serial_triggers' in step.patch) edited.push(`${acted} jump`);
    }
    if (changed && step.kind === 'relink') touched.get(acted!)!.add('file');
    if (changed && step.kind === 'rename') touched.get(acted!)!.add('id');
    if (step.kind === 'start' && acted !== null) {
      playStartTouched = true;
      edited.push('play_start');
    }
    if (step.kind === 'drop') {
      original.set(acted!, state.document.playlist[state.document.playlist.length - 1]);
      touched.set(acted!, new Set());
    }

    // No item disappears but by its own delete; a drop adds exactly its own.
    const expectedKeys = [...before.keys].filter((key) => step.kind !== 'delete' || key !== acted);
    if (step.kind === 'drop') expectedKeys.push(acted!);
    expect(state.keys).toEqual(expectedKeys);
    expect(state.document.playlist).toHaveLength(expectedKeys.length);
    expect([...entriesOf(state.positions).keys()].sort()).toEqual([...state.keys].sort());

    // Besides the acted-on item, only the texts of references change: those a delete, a relink or
    // a rename had to take off an item or keep on theirs.
    for (const [key, entry] of byKey(state)) {
      const old = beforeItems.get(key);
      if (old === undefined || old === entry) continue;
      const ownFields = key === acted && step.kind === 'patch';
      if (ownFields) continue;
      expect(['delete', 'relink', 'rename']).toContain(step.kind);
      const now = withoutRefTexts(entry);
      const was = withoutRefTexts(old);
      if (key === acted) Object.assign(was, { id: now.id, file: now.file });
      // Never a whole trigger: a delete only clears or marks the jumps that led to the item.
      expect(now).toStrictEqual(was);
      if (entry.next !== old.next) touched.get(key)!.add('next');
      if (entry.serial_triggers !== old.serial_triggers) touched.get(key)!.add('serial_triggers');
    }
    if (before.document.play_start !== state.document.play_start) playStartTouched = true;

    // A reference leads where it led unless the user edited it; one that led to a deleted item
    // leads nowhere; one that led nowhere may lead to the dropped, relinked or renamed item.
    const afterTargets = targetsOf(state);
    for (const [where, was] of beforeTargets) {
      if (edited.some((prefix) => where.startsWith(prefix))) continue;
      // The deleted item's own references go with it.
      if (step.kind === 'delete' && where.startsWith(`${acted} `)) continue;
      const now = afterTargets.has(where) ? afterTargets.get(where)! : null;
      if (step.kind === 'delete' && was === acted) expect({ where, now }).toEqual({ where, now: null });
      else if (was === null && step.kind !== 'delete' && now === acted) continue;
      else expect({ where, now }).toEqual({ where, now: was });
    }
    for (const where of afterTargets.keys()) {
      if (!beforeTargets.has(where))
        expect(edited.some((prefix) => where.startsWith(prefix)) || step.kind === 'drop').toBe(true);
    }
    checkSaved(state);
  }

  // The saved copy: every item exactly once, each as the document holds it.
  const copy = checkSaved(state);
  expect(new Set(copy.playlist)).toEqual(new Set(state.document.playlist));
  expect(copy.media_path).toBe(start.media_path);
  if (!playStartTouched) expect(copy.play_start).toBe(start.play_start);

  // Every field no action touched is what it was, down to the digits of the written text.
  for (const [key, entry] of byKey(state)) {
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
  it('lose nothing, keep untouched values, move no reference the user did not edit, and save what the editor shows', () => {
    fc.assert(
      fc.property(playlistFile, fc.array(action, { maxLength: 14 }), (start, actions) => run(start, actions)),
      { numRuns: 150 },
    );
    // A deadline against a hang only: the machine running the tests may be busy.
  }, 60_000);

  it.each<[string, PlaylistFile, Action[][]]>([
    [
      // After a merge: intro → red → intro, another "red" off the chain, a start by file name;
      // then a drop of that file and deletes of either "red", and a new id for either.
      'ids shared on the chain and references by file name',
      {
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
      },
      [
        [{ kind: 'drop', payload: { relativePath: 'videos/intro.mp4', kind: 'video' }, x: 0, y: 0 }],
        [
          { kind: 'drop', payload: { relativePath: 'videos/intro.mp4', kind: 'video' }, x: 0, y: 0 },
          { kind: 'delete', at: 0 },
        ],
        [
          { kind: 'delete', at: 2 },
          { kind: 'drop', payload: { relativePath: 'videos/intro.mp4', kind: 'video' }, x: 0, y: 0 },
        ],
        [{ kind: 'rename', at: 0, id: 'red-old' }],
        [{ kind: 'rename', at: 2, id: 'intro.mp4' }],
        [{ kind: 'relink', at: 0, file: 'videos/intro.mp4' }],
      ],
    ],
    [
      // Two items of one file, the chain visiting the later one first.
      'a file shared on the chain',
      {
        play_start: 'b',
        media_path: '.',
        playlist: [
          { type: 'video', id: 'a', file: 'videos/intro.mp4', next: 'menu', serial_triggers: [], time_triggers: [] },
          { type: 'video', id: 'b', file: 'videos/intro.mp4', serial_triggers: [], time_triggers: [] },
          {
            type: 'video',
            id: 'menu',
            file: 'images/menu.png',
            next: 'intro.mp4',
            serial_triggers: [],
            time_triggers: [],
          },
        ],
      },
      [
        [],
        [{ kind: 'delete', at: 0 }],
        [{ kind: 'relink', at: 1, file: 'videos/x.mp4' }],
        [{ kind: 'relink', at: 0, file: 'videos/x.mp4' }],
      ],
    ],
  ])('are checked on %s', (_case, start, sequences) => {
    for (const actions of sequences) run(start, actions);
  });
});
