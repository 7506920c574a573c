import { describe, expect, it } from 'vitest';
import { item } from '../testing/items';
import {
  byteText,
  clockText,
  LOG_LIMIT,
  logTime,
  nextMoment,
  pictureElapsed,
  rehearse,
  startIndex,
  startRehearsal,
  type RehearsalEvent,
  type RehearsalState,
} from './rehearsal';
import type { Item } from './types';

const picture = (id: string, fields: Parameters<typeof item>[1] = {}): Item =>
  item(id, { type: 'image', file: `images/${id}.png`, timeout: 5, ...fields });

type Step =
  | ['tick', number]
  | ['media', number, number, number | null] // a video's clock: now, media ms, length
  | ['ended', number]
  | ['error', number, string]
  | ['byte', number, number]
  | ['end', number]
  | ['pause', number]
  | ['resume', number]
  | ['cue', number, string];

/** Plays the show from `from` (an id) at time 0 through the steps; media reports name the playing start. */
function play(items: Item[], from: string, steps: Step[] = []): RehearsalState {
  let state = startRehearsal(
    items,
    items.findIndex((candidate) => candidate.id === from),
    0,
  );
  for (const step of steps) {
    const run = state.run;
    const event: RehearsalEvent = (() => {
      switch (step[0]) {
        case 'tick':
          return { type: 'tick', now: step[1] } as const;
        case 'media':
          return { type: 'tick', now: step[1], media: { run, ms: step[2], lengthMs: step[3] } } as const;
        case 'ended':
          return { type: 'mediaEnded', now: step[1], run } as const;
        case 'error':
          return { type: 'mediaError', now: step[1], run, message: step[2] } as const;
        case 'byte':
          return { type: 'byte', now: step[1], value: step[2] } as const;
        case 'end':
          return { type: 'endItem', now: step[1] } as const;
        case 'pause':
          return { type: 'pause', now: step[1] } as const;
        case 'resume':
          return { type: 'resume', now: step[1] } as const;
        case 'cue':
          return {
            type: 'cue',
            now: step[1],
            index: items.findIndex((candidate) => candidate.id === step[2]),
          } as const;
      }
    })();
    state = rehearse(state, event);
  }
  return state;
}

const texts = (state: RehearsalState) => state.log.map((entry) => entry.text);
const playing = (state: RehearsalState) => state.items[state.index].id;

describe('texts', () => {
  it.each([
    [0, '0 (0x00)'],
    [5, '5 (0x05)'],
    [65, '65 (0x41)'],
    [255, '255 (0xff)'],
    [300, '300 (0x12c)'],
    [2n ** 60n, '1152921504606846976 (0x1000000000000000)'],
  ])('byte %s reads %j', (value, expected) => expect(byteText(value)).toBe(expected));

  it.each([
    [0, '0:00.0'],
    [12_345, '0:12.3'],
    [59_999, '0:59.9'],
    [60_000, '1:00.0'],
    [3_725_400, '62:05.4'],
  ])('%s ms since the start reads %j', (ms, expected) => expect(logTime(ms)).toBe(expected));

  it.each([
    [2500, null, '2.5 s'],
    [2500, 5000, '2.5 s of 5.0 s'],
    [4999, 5000, '4.9 s of 5.0 s'],
    [0, 1234, '0.0 s of 1.2 s'],
  ])('clock at %s ms of %s reads %j', (elapsed, length, expected) => expect(clockText(elapsed, length)).toBe(expected));
});

describe('starting', () => {
  const items = [picture('a'), picture('b.png', { file: 'images/b.png' }), item('c', { file: 'images/a.png' })];
  it.each([
    ['an id', 'b.png', 1],
    // An id anywhere wins over a file's name, as the canvas draws it.
    ['a file name that is also an id', 'b.png', 1],
    ['a file name', 'a.png', 0],
    ['nothing', 'nowhere', null],
    ['a blank start', '  ', null],
  ])('play_start naming %s leads to its item', (_case, playStart, expected) =>
    expect(startIndex(items, playStart)).toBe(expected),
  );

  it('logs the start, the start byte and the reverse note', () => {
    const state = play([item('v', { on_start_send: 16, reversed_file: 'videos/v-rev.mp4' })], 'v');
    expect(texts(state)).toEqual(['start v', 'send 16 (0x10) on start', 'reverse companion not played here']);
    expect(state.log.map((entry) => entry.at)).toEqual([0, 0, 0]);
  });

  it('says once that a picture without timeout stays, and shows no end on its clock', () => {
    const state = play([picture('a', { timeout: undefined })], 'a', [['tick', 30_000]]);
    expect(texts(state)).toEqual(['start a', 'no timeout — stays']);
    expect(state.lengthMs).toBeNull();
    expect(clockText(pictureElapsed(state, 30_000), state.lengthMs)).toBe('30.0 s');
  });
});

describe('time triggers', () => {
  const triggers = [
    { elapsed_ms: 2500, send: 5 },
    { elapsed_ms: 1000, send: 1 },
    { elapsed_ms: 1000, send: 2 },
    { elapsed_ms: 5000, send: 9 },
    { elapsed_ms: 7000, send: 9 },
  ];
  it.each<[string, Item, Step[], string[]]>([
    [
      'a picture sends them by its clock, in time order (ties in list order), none at or after its end',
      picture('p', { time_triggers: triggers, next: 'q' }),
      [
        ['tick', 999],
        ['tick', 1000],
        ['tick', 2600],
        ['tick', 5000],
      ],
      ['send 1 (0x01) at 1000 ms', 'send 2 (0x02) at 1000 ms', 'send 5 (0x05) at 2500 ms', 'next → q'],
    ],
    [
      'a video sends them by its media clock, whatever the monotonic clock says',
      item('p', { time_triggers: triggers, next: 'q' }),
      [
        ['media', 9000, 900, null],
        ['media', 9100, 1100, 4000],
        ['media', 9200, 2400, 4000],
        ['media', 9300, 3900, 4000],
        ['ended', 9400],
      ],
      ['send 1 (0x01) at 1000 ms', 'send 2 (0x02) at 1000 ms', 'send 5 (0x05) at 2500 ms', 'next → q'],
    ],
    [
      'a video sends what fell due between its last frame and its end before it ends',
      item('p', { time_triggers: [{ elapsed_ms: 3950, send: 3 }], on_end_send: 4, next: 'q' }),
      [
        ['media', 100, 3900, 4000],
        ['ended', 200],
      ],
      ['send 3 (0x03) at 3950 ms', 'send 4 (0x04) on end', 'next → q'],
    ],
    [
      'a reverse-paired video sends none',
      item('p', { time_triggers: triggers, reversed_file: 'videos/r.mp4' }),
      [['media', 100, 3000, 4000]],
      [],
    ],
  ])('%s', (_case, first, steps, expected) => {
    const state = play([first, picture('q', { timeout: 100 })], 'p', steps);
    const start = texts(play([first, picture('q', { timeout: 100 })], 'p')).length;
    expect(texts(state).slice(start)).toEqual(expected);
  });

  it('sends a trigger at 0 ms with the start, before any tick, on time', () => {
    const state = play(
      [picture('p', { on_start_send: 7, time_triggers: [{ elapsed_ms: 0, send: 1 }, ...triggers] })],
      'p',
    );
    expect(texts(state)).toEqual(['start p', 'send 7 (0x07) on start', 'send 1 (0x01) at 0 ms']);
    expect(state.log.at(-1)!.lateMs).toBe(0);
  });

  it('measures how late each trigger went out on the item’s clock', () => {
    const state = play([picture('p', { time_triggers: triggers })], 'p', [
      ['tick', 1016],
      ['tick', 2533],
    ]);
    expect(state.log.filter((entry) => entry.lateMs !== undefined).map((entry) => entry.lateMs)).toEqual([16, 16, 33]);
  });
});

describe('ending', () => {
  it.each<[string, Item[], Step[], string[], string]>([
    [
      'a picture ends after its timeout, sends its end byte and goes where next leads',
      [picture('a', { timeout: 2, next: 'b', on_end_send: 3 }), picture('b')],
      [
        ['tick', 1999],
        ['tick', 2000],
      ],
      ['send 3 (0x03) on end', 'next → b'],
      'b',
    ],
    [
      'a picture without timeout stays until it is ended, and says so once',
      [picture('a', { timeout: undefined, next: 'b', time_triggers: [{ elapsed_ms: 60000, send: 4 }] }), picture('b')],
      [
        ['tick', 5000],
        ['tick', 60000],
        ['tick', 3600000],
        ['end', 3600001],
      ],
      ['send 4 (0x04) at 60000 ms', 'next → b'],
      'b',
    ],
    [
      'next resolves by file name as the canvas does',
      [picture('a', { timeout: 1, next: 'b.png' }), picture('b')],
      [['tick', 1000]],
      ['next → b'],
      'b',
    ],
    [
      'without next the item starts again',
      [picture('a', { timeout: 1, on_start_send: 7 })],
      [['tick', 1000]],
      ['loop a', 'send 7 (0x07) on start'],
      'a',
    ],
    [
      'a next that leads to no item leaves the item where it is',
      [picture('a', { timeout: 1, next: 'gone', on_end_send: 3 })],
      [
        ['tick', 1000],
        ['tick', 9000],
      ],
      ['send 3 (0x03) on end', 'next "gone" leads to no item'],
      'a',
    ],
    [
      'a video ends when its media does',
      [item('a', { next: 'b' }), picture('b')],
      [
        ['media', 50_000, 3000, 3000],
        ['ended', 50_001],
      ],
      ['next → b'],
      'a→b',
    ],
    [
      '"End item" ends it now, as if its time were up',
      [item('a', { next: 'b', on_end_send: 1 }), picture('b')],
      [['end', 10]],
      ['send 1 (0x01) on end', 'next → b'],
      'b',
    ],
    [
      'a late tick passes several pictures, each starting where the one before ended',
      [picture('a', { timeout: 1, next: 'b' }), picture('b', { timeout: 1, next: 'c' }), picture('c', { timeout: 1 })],
      [['tick', 2500]],
      ['next → b', 'next → c'],
      'c',
    ],
  ])('%s', (_case, items, steps, expected, where) => {
    const state = play(items, items[0].id, steps);
    const start = texts(play(items, items[0].id)).length;
    expect(texts(state).slice(start)).toEqual(expected);
    expect(playing(state)).toBe(where.split('→').pop());
  });

  it('starts the following picture’s clock at the moment the last one ended', () => {
    const items = [picture('a', { timeout: 1, next: 'b' }), picture('b', { timeout: 1 })];
    expect(pictureElapsed(play(items, 'a', [['tick', 1700]]), 1700)).toBe(700);
  });

  it('ignores the media of an earlier start', () => {
    const items = [item('a'), picture('b')];
    let state = play(items, 'a');
    const run = state.run;
    state = rehearse(state, { type: 'endItem', now: 5 });
    const after = rehearse(state, { type: 'mediaEnded', now: 6, run });
    expect(after).toBe(state);
    expect(rehearse(state, { type: 'mediaError', now: 6, run, message: 'x' })).toBe(state);
  });

  it.each<[string, Item, Step[], number | null]>([
    ['a picture’s next trigger', picture('a', { time_triggers: [{ elapsed_ms: 700, send: 1 }] }), [], 700],
    ['a picture’s end', picture('a', { timeout: 2 }), [], 2000],
    ['nothing for a picture without timeout', picture('a', { timeout: undefined }), [], null],
    ['a video’s next trigger', item('a', { time_triggers: [{ elapsed_ms: 900, send: 1 }] }), [], 900],
    ['nothing for a video without triggers', item('a'), [], null],
    ['nothing while paused', picture('a'), [['pause', 10]], null],
    ['nothing while held', picture('a'), [['error', 10, 'x']], null],
  ])('the next moment is %s', (_case, first, steps, expected) => {
    expect(nextMoment(play([first], 'a', steps))).toBe(expected);
  });

  it('counts the starts on from a rehearsal it replaces', () => {
    const items = [item('a')];
    const first = play(items, 'a');
    const again = startRehearsal(items, 0, 50, first.run);
    expect(again.run).toBe(first.run + 1);
    expect(rehearse(again, { type: 'mediaEnded', now: 60, run: first.run })).toBe(again);
  });

  it('hands back the same state when a tick changes nothing', () => {
    const state = play([picture('a', { timeout: 10 })], 'a');
    expect(rehearse(state, { type: 'tick', now: 500 })).toBe(state);
  });
});

describe('serial bytes', () => {
  const items = [
    picture('a', {
      on_end_send: 3,
      jumps: [
        [65, 'menu'],
        [65, 'b'],
        [66, 'nowhere'],
      ],
    }),
    picture('b'),
    picture('menu', { on_start_send: 9 }),
  ];
  it.each<[string, number, string[], string]>([
    [
      'the first trigger of the byte jumps, and the item left sends its end byte',
      65,
      ['receive 65 (0x41) → jump to menu', 'send 3 (0x03) on end', 'send 9 (0x09) on start'],
      'menu',
    ],
    ['a byte without trigger changes nothing', 67, ['receive 67 (0x43) — no trigger'], 'a'],
    ['a jump that leads to no item leaves the item playing', 66, ['jump_to "nowhere" leads to no item'], 'a'],
  ])('%s', (_case, byte, expected, where) => {
    const state = play(items, 'a', [['byte', 100, byte]]);
    expect(texts(state).slice(1)).toEqual(expected);
    expect(playing(state)).toBe(where);
  });
});

describe('pause, cue and media errors', () => {
  it('pause holds the clock and every timer; resume goes on from the same point', () => {
    const items = [
      picture('a', { timeout: 2, next: 'b', time_triggers: [{ elapsed_ms: 1500, send: 1 }] }),
      picture('b'),
    ];
    let state = play(items, 'a', [
      ['tick', 1000],
      ['pause', 1000],
      ['tick', 9000],
    ]);
    expect(texts(state).slice(1)).toEqual(['pause']);
    expect(pictureElapsed(state, 9000)).toBe(1000);
    state = play(items, 'a', [
      ['tick', 1000],
      ['pause', 1000],
      ['tick', 9000],
      ['resume', 9000],
      ['tick', 9499],
      ['tick', 9500],
      ['tick', 9999],
      ['tick', 10_000],
    ]);
    expect(texts(state).slice(1)).toEqual(['pause', 'resume', 'send 1 (0x01) at 1500 ms', 'next → b']);
    expect(state.log.at(-1)!.at).toBe(10_000);
  });

  it('a video’s clock is held by its media while paused', () => {
    const items = [item('a', { time_triggers: [{ elapsed_ms: 100, send: 1 }] })];
    const state = play(items, 'a', [
      ['pause', 10],
      ['media', 20, 500, 1000],
      ['ended', 30],
    ]);
    expect(texts(state).slice(1)).toEqual(['pause']);
  });

  it('a cue stops the playing item without a byte and starts the one cued', () => {
    const items = [picture('a', { on_end_send: 3, next: 'b' }), picture('b'), picture('c', { on_start_send: 4 })];
    const state = play(items, 'a', [['cue', 100, 'c']]);
    expect(texts(state).slice(1)).toEqual(['cue c', 'send 4 (0x04) on start']);
    expect(playing(state)).toBe('c');
  });

  it('media that cannot be played hold the item until a byte or "End item"', () => {
    const items = [picture('a', { timeout: 1, next: 'b', jumps: [[1, 'b']] }), picture('b')];
    let state = play(items, 'a', [
      ['error', 10, 'no decoder'],
      ['tick', 5000],
    ]);
    expect(texts(state).slice(1)).toEqual(["can't play images/a.png: no decoder"]);
    expect(state.mediaError).toBe('no decoder');
    expect(playing(state)).toBe('a');
    state = rehearse(state, { type: 'endItem', now: 6000 });
    expect(playing(state)).toBe('b');
    expect(state.mediaError).toBeNull();
  });
});

describe('the log', () => {
  it(`keeps the last ${LOG_LIMIT} entries and counts the dropped ones`, () => {
    let state = play([picture('a')], 'a');
    for (let i = 0; i < LOG_LIMIT + 10; i++) state = rehearse(state, { type: 'byte', now: i, value: 1 });
    expect(state.log).toHaveLength(LOG_LIMIT);
    expect(state.dropped).toBe(11);
    expect(state.log[0].key).toBe(11);
    expect(state.log.at(-1)!.key).toBe(LOG_LIMIT + 10);
  });
});
