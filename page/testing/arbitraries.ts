// Random documents and random user actions for property tests: few names, so ids are shared and
// references hit, among them texts that trip naive code (names that differ only in letter case,
// ids that are other items' file names, file names that are the canvas's made node ids);
// integers on both sides of 2^53.

import fc from 'fast-check';
import type {
  Int,
  Item,
  ItemPatch,
  LibraryDragPayload,
  PlaylistFile,
  SerialTrigger,
  TimeTrigger,
} from '../model/types';

// --- Documents ----------------------------------------------------------------------------------

const names = [
  'red',
  'Red',
  'intro',
  'intro.mp4',
  'clip.mp4',
  'Clip.mp4',
  'clip.mp4(2)',
  'red#1',
  'red#2',
  '',
  ' ',
  '__proto__',
  'constructor',
  'é',
  'e\u0301',
  '😀',
  '\u202eevil',
  'a/b',
  'x\\y',
  '"quoted"',
];
export const name = fc.oneof(
  { weight: 4, arbitrary: fc.constantFrom(...names) },
  { weight: 1, arbitrary: fc.string({ unit: 'grapheme', maxLength: 4 }) },
);
export const fileName = fc.constantFrom(
  'clip.mp4',
  'Clip.mp4',
  'red',
  'Red',
  'red#1',
  'red#2',
  'intro.mp4',
  'clip.mp4(2)',
  'é.png',
  '😀.mp4',
  '',
);
export const file = fc.tuple(fc.constantFrom('videos/', 'images/'), fileName).map(([folder, base]) => folder + base);
// A reference names an id, a file's base name, or nothing at all.
export const ref = fc.oneof(name, fileName, fc.constantFrom('gone', 'nothing.mp4'));

export const int: fc.Arbitrary<Int> = fc.oneof(
  fc.integer({ min: 0, max: 255 }),
  fc.bigInt({ min: 2n ** 53n + 1n, max: 2n ** 63n - 1n }),
  fc.bigInt({ min: -(2n ** 63n), max: -(2n ** 53n) - 1n }),
);
export const serialTrigger: fc.Arbitrary<SerialTrigger> = fc.record({ receive: int, jump_to: ref });

export const item: fc.Arbitrary<Item> = fc.record(
  {
    type: fc.constantFrom('video', 'image'),
    id: name,
    file,
    volume: int,
    timeout: int,
    next: ref,
    reversed_file: file,
    on_start_send: int,
    on_end_send: int,
    serial_triggers: fc.array(serialTrigger, { maxLength: 3 }),
    time_triggers: fc.array(fc.record({ elapsed_ms: int, send: int }), { maxLength: 2 }),
  },
  { requiredKeys: ['type', 'id', 'file', 'serial_triggers', 'time_triggers'] },
);

export const playlistFile: fc.Arbitrary<PlaylistFile> = fc.record({
  play_start: ref,
  media_path: fc.constantFrom('.', 'media'),
  playlist: fc.array(item, { maxLength: 8 }),
});

// --- Actions ------------------------------------------------------------------------------------

export type Action =
  | { kind: 'drop'; payload: LibraryDragPayload; x: number; y: number }
  | { kind: 'move'; at: number; x: number; y: number }
  | { kind: 'patch'; at: number; patch: ItemPatch }
  /** Locate file…: the item's file replaced by the one picked. */
  | { kind: 'relink'; at: number; file: string }
  /** The id field, offered while another item shares the item's id. */
  | { kind: 'rename'; at: number; id: string }
  | { kind: 'start'; at: number }
  | { kind: 'delete'; at: number };

export const patch: fc.Arbitrary<ItemPatch> = fc.oneof(
  fc.record({ next: fc.option(ref, { nil: undefined }) }),
  fc.record({ serial_triggers: fc.array(serialTrigger, { maxLength: 3 }) }),
  fc.record({ volume: fc.option(int, { nil: undefined }) }),
  fc.record({ timeout: int, on_end_send: fc.option(int, { nil: undefined }) }),
  fc.record({ reversed_file: fc.option(file, { nil: undefined }), time_triggers: fc.constant<TimeTrigger[]>([]) }),
);

// `at` picks an item by place, taken modulo the length the document has when the action runs.
export const at = fc.nat({ max: 40 });
export const point = {
  x: fc.double({ noNaN: true, min: -1e6, max: 1e6 }),
  y: fc.double({ noNaN: true, min: -1e6, max: 1e6 }),
};
export const action: fc.Arbitrary<Action> = fc.oneof(
  fc.record({
    kind: fc.constant('drop' as const),
    payload: fc.record({ relativePath: file, kind: fc.constantFrom('video' as const, 'image' as const) }),
    ...point,
  }),
  fc.record({ kind: fc.constant('move' as const), at, ...point }),
  fc.record({ kind: fc.constant('patch' as const), at, patch }),
  fc.record({ kind: fc.constant('relink' as const), at, file }),
  fc.record({ kind: fc.constant('rename' as const), at, id: name }),
  fc.record({ kind: fc.constant('start' as const), at }),
  fc.record({ kind: fc.constant('delete' as const), at }),
);
