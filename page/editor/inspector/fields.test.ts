import { describe, expect, it } from 'vitest';
import type { TimeTrigger } from '../../model/types';
import {
  MAX_EXACT_INT,
  clampInt,
  isTimeSorted,
  limits,
  serialTriggerMarks,
  sortTimeTriggers,
  timeTriggerDisplayOrder,
} from './fields';
import { resolveItemRef } from '../../model/graph';

describe('clampInt', () => {
  const { byte, volume, timeout, elapsedMs } = limits;
  it.each([
    // The field kinds' own edge cases.
    ['', timeout, 1],
    ['2.5', timeout, 3],
    ['0', timeout, 1],
    ['', byte, 0],
    ['300', byte, 255],
    ['-4', byte, 0],
    ['', volume, 0],
    ['abc', volume, 100],
    ['abc', timeout, 5],
    ['abc', byte, 0],
    // Halves go up, also below zero; everything else to the nearest integer.
    ['7.5', byte, 8],
    ['7.49', byte, 7],
    ['-0.5', { min: -10, max: 10, fallback: 0 }, 0],
    ['-1.5', { min: -10, max: 10, fallback: 0 }, -1],
    ['-0.4', byte, 0],
    // The page's standard reading of a number.
    ['  42  ', byte, 42],
    ['1e2', byte, 100],
    ['0x10', byte, 16],
    ['12px', byte, 0],
    ['Infinity', timeout, MAX_EXACT_INT],
    ['-Infinity', elapsedMs, 0],
    // The unbounded fields stop at the largest integer a double holds exactly.
    ['9007199254740991', elapsedMs, 9007199254740991],
    ['9007199254740993', elapsedMs, 9007199254740991],
    ['1e300', timeout, 9007199254740991],
  ])('%j with %o → %d', (text, { min, max, fallback }, expected) => {
    const result = clampInt(text, min, max, fallback);
    expect(result).toBe(expected);
    expect(Object.is(result, -0)).toBe(false);
  });

  it('has 2^53 − 1 as the top of the unbounded fields', () => {
    expect(MAX_EXACT_INT).toBe(2 ** 53 - 1);
    expect(limits.timeout.max).toBe(MAX_EXACT_INT);
    expect(limits.elapsedMs.max).toBe(MAX_EXACT_INT);
  });
});

const times = (...elapsed: (number | bigint)[]): TimeTrigger[] =>
  elapsed.map((elapsed_ms, send) => ({ elapsed_ms, send }));

describe('time trigger order', () => {
  it.each([
    ['already sorted', [0, 1], times(500, 1000)],
    ['an edited first entry', [1, 2, 0], times(2000, 500, 1000)],
    ['equal times in stored order', [1, 3, 0, 2, 4], times(5, 1, 5, 1, 5)],
    ['numbers beside integers beyond 2^53', [1, 2, 0], times(9007199254740993n, 3, 9007199254740992n)],
    ['nothing', [], times()],
  ])('%s: display order %j', (_, order, triggers) => {
    expect(timeTriggerDisplayOrder(triggers)).toStrictEqual(order);
    const sorted = sortTimeTriggers(triggers);
    expect(sorted).toStrictEqual(order.map((index) => triggers[index]));
    // The same records, not copies: nothing about a trigger changes by sorting.
    sorted.forEach((trigger, i) => expect(trigger).toBe(triggers[order[i]]));
    expect(isTimeSorted(triggers)).toBe(order.every((index, i) => index === i));
    expect(isTimeSorted(sorted)).toBe(true);
  });
});

describe('serial trigger marks', () => {
  it.each([
    ['one trigger with a target', [[1, 'a']], [{ warning: false, invalid: false }]],
    ['a new trigger', [[0, '']], [{ warning: false, invalid: true }]],
    [
      'two new triggers',
      [
        [0, ''],
        [0, ''],
      ],
      [
        { warning: true, invalid: true },
        { warning: true, invalid: true },
      ],
    ],
    [
      'targets by id, by file name, and naming nothing',
      [
        [1, 'a'],
        [2, 'clip.mp4'],
        [3, 'gone'],
        [4, 'videos/clip.mp4'],
        [5, ' a'],
      ],
      [
        { warning: false, invalid: false },
        { warning: false, invalid: false },
        { warning: false, invalid: true },
        { warning: false, invalid: true },
        { warning: false, invalid: true },
      ],
    ],
    [
      'a shared byte among others, by value whatever its kind',
      [
        [7, 'a'],
        [8, 'b'],
        [7n, 'c'],
        [9007199254740993n, ''],
        [9007199254740993n, 'd'],
      ],
      [
        { warning: true, invalid: false },
        { warning: false, invalid: false },
        { warning: true, invalid: false },
        { warning: true, invalid: true },
        { warning: true, invalid: false },
      ],
    ],
  ] as const)('%s', (_, rows, marks) => {
    const triggers = rows.map(([receive, jump_to]) => ({ receive, jump_to }));
    const items = ['a', 'b', 'c', 'd'].map((id) => ({ id, file: `videos/${id}.mp4` }));
    items.push({ id: 'intro', file: 'videos/clip.mp4' });
    expect(serialTriggerMarks(triggers, (ref) => resolveItemRef(items, ref))).toStrictEqual(marks);
  });
});
