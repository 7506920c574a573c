// The inspector's number rules and trigger-list logic, apart from React so that each rule can
// be checked on its own.

import {
  DEFAULT_IMAGE_TIMEOUT,
  intKey,
  type Int,
  type Item,
  type SerialTrigger,
  type TimeTrigger,
} from '../../model/types';

/** The largest integer a double holds exactly: the top of the fields that have no bound of their own. */
export const MAX_EXACT_INT = Number.MAX_SAFE_INTEGER;

/**
 * The integer a number field's text stands for: the text read the way the page reads any
 * number (an empty text is 0), `fallback` when it is no number at all, otherwise rounded to the
 * nearest integer with halves going up and kept within [min, max].
 */
export function clampInt(text: string, min: number, max: number, fallback: number): number {
  const value = Number(text);
  if (Number.isNaN(value)) return fallback;
  const clamped = Math.min(max, Math.max(min, Math.round(value)));
  // -0 would read back as 0 anyway; keep it out of the document.
  return clamped === 0 ? 0 : clamped;
}

export interface FieldLimits {
  min: number;
  max: number;
  fallback: number;
}

/** The bounds and fallback of every kind of number field the inspector shows. */
export const limits = {
  byte: { min: 0, max: 255, fallback: 0 },
  volume: { min: 0, max: 100, fallback: 100 },
  timeout: { min: 1, max: MAX_EXACT_INT, fallback: DEFAULT_IMAGE_TIMEOUT },
  elapsedMs: { min: 0, max: MAX_EXACT_INT, fallback: 0 },
} as const satisfies Record<string, FieldLimits>;

/** Paired with a companion video played in reverse: the player then mutes it and ignores its time triggers. */
export function isReversePaired(item: Pick<Item, 'reversed_file'>): boolean {
  return item.reversed_file !== undefined && item.reversed_file !== '';
}

function compareInt(a: Int, b: Int): number {
  // `<` compares a number with a bigint by value, which is what mixed lists need.
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Stored indexes of the triggers in ascending `elapsed_ms`; equal times keep their stored order. */
export function timeTriggerDisplayOrder(triggers: readonly TimeTrigger[]): number[] {
  return triggers
    .map((_, index) => index)
    .sort((a, b) => compareInt(triggers[a].elapsed_ms, triggers[b].elapsed_ms) || a - b);
}

/** The triggers in ascending `elapsed_ms`; equal times keep their order. */
export function sortTimeTriggers(triggers: readonly TimeTrigger[]): TimeTrigger[] {
  return timeTriggerDisplayOrder(triggers).map((index) => triggers[index]);
}

/** Whether the list is already in ascending `elapsed_ms`. */
export function isTimeSorted(triggers: readonly TimeTrigger[]): boolean {
  return triggers.every((trigger, i) => i === 0 || compareInt(triggers[i - 1].elapsed_ms, trigger.elapsed_ms) <= 0);
}

export interface SerialMarks {
  /** Another trigger of the same item answers the same byte. */
  warning: boolean;
  /** No target chosen yet, or the target names no item (it was deleted or renamed). */
  invalid: boolean;
}

/**
 * The marks of each serial trigger row, in stored order. `resolve` answers the item a reference
 * names (`resolveItemRef` over all items): a target given by file name is a valid one.
 */
export function serialTriggerMarks(
  triggers: readonly SerialTrigger[],
  resolve: (ref: string) => string | null,
): SerialMarks[] {
  const counts = new Map<string, number>();
  for (const trigger of triggers) {
    const key = intKey(trigger.receive);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return triggers.map((trigger) => ({
    warning: (counts.get(intKey(trigger.receive)) ?? 0) > 1,
    invalid: trigger.jump_to === '' || resolve(trigger.jump_to) === null,
  }));
}

/** The list with one entry replaced; the others are the same objects, untouched. */
export function replaceAt<T>(list: readonly T[], index: number, entry: T): T[] {
  return list.map((old, i) => (i === index ? entry : old));
}

/** The list without one entry. */
export function removeAt<T>(list: readonly T[], index: number): T[] {
  return list.filter((_, i) => i !== index);
}
