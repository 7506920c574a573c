// The rehearsal: the show played as the playlist file describes it, one event at a time. Events
// go in (a tick of the clock, the media's end or failure, a byte on the serial line, the user's
// buttons, a cue), and out come the playing item and the log. Pure: the clock is given with each
// event, so a test drives it with numbers and the page with performance.now().
//
// Two clocks measure an item. A picture's is the monotonic clock the events carry: its time is
// what passed since it started, less its pauses. A video's is its own media clock, read from the
// element at each tick, so a stalled or slow decoder delays the triggers with the picture.

import { isLink, lookupRef } from './graph';
import { listFacts } from './listFacts';
import { intKey, type Int, type Item } from './types';

/** How many entries the log keeps; older ones give way, and are counted. */
export const LOG_LIMIT = 1000;

// Transitions one event may make. A cycle of pictures with no time to show (a timeout of 0 in the
// file) would otherwise go round for ever within one tick; it goes on at the next one.
const MAX_STEPS_PER_EVENT = 64;

export interface LogEntry {
  /** Counts entries from the start of the rehearsal: a stable key for each. */
  key: number;
  /** Milliseconds since the rehearsal began, when it was logged. */
  at: number;
  text: string;
  /** For a time trigger: how far past its moment the item's clock was when it was sent. */
  lateMs?: number;
}

interface DueTrigger {
  at: number;
  send: Int;
}

export interface RehearsalState {
  readonly items: readonly Item[];
  /** The clock when the rehearsal began. */
  readonly began: number;
  /** Counts item starts; a media report names the start it belongs to. */
  readonly run: number;
  /** The playing item's index in `items`. */
  readonly index: number;
  readonly paused: boolean;
  /**
   * The item no longer moves on by itself: its media failed, or it ended and its `next` leads to
   * no item. A byte, "End item" or a cue still move it.
   */
  readonly held: boolean;
  /** A picture's time into the item at `anchor`; a video's clock is its media's. */
  readonly elapsedMs: number;
  /** The clock at which a picture's time was `elapsedMs`; null while its time stands still. */
  readonly anchor: number | null;
  /** Where the item ends on its own clock: a picture's timeout, a video's length once known. */
  readonly lengthMs: number | null;
  /** The time triggers still to send, in the order they fall due. */
  readonly due: readonly DueTrigger[];
  /** Why the item's media cannot be played here, or null. */
  readonly mediaError: string | null;
  readonly log: readonly LogEntry[];
  /** How many entries gave way to newer ones. */
  readonly dropped: number;
  readonly logged: number;
}

export type RehearsalEvent =
  /** The clock moved on; `media` is the playing video's clock, reported for start `run`. */
  | { type: 'tick'; now: number; media?: { run: number; ms: number; lengthMs: number | null } }
  | { type: 'mediaEnded'; now: number; run: number }
  | { type: 'mediaError'; now: number; run: number; message: string }
  | { type: 'byte'; now: number; value: number }
  | { type: 'endItem'; now: number }
  | { type: 'pause'; now: number }
  | { type: 'resume'; now: number }
  | { type: 'cue'; now: number; index: number };

export const isVideo = (item: Item): boolean => item.type === 'video';

/** Played muted and without its time triggers: the companion is the player's to run. */
export const isReversePaired = (item: Item): boolean => !!item.reversed_file;

/** "65 (0x41)". */
export function byteText(value: Int): string {
  const hex = BigInt(value).toString(16);
  return `${intKey(value)} (0x${hex.padStart(2, '0')})`;
}

/** Time since the rehearsal began, as the log shows it: "0:12.3". */
export function logTime(ms: number): string {
  const tenths = Math.floor(Math.max(0, ms) / 100);
  const seconds = Math.floor(tenths / 10) % 60;
  return `${Math.floor(tenths / 600)}:${String(seconds).padStart(2, '0')}.${tenths % 10}`;
}

/** The panel's clock: "2.5 s", or "2.5 s of 5.0 s" where the item's end is known. */
export function clockText(elapsedMs: number, lengthMs: number | null): string {
  // Tenths cut, not rounded: the clock never shows the end before the item reaches it.
  const elapsed = `${(Math.floor(Math.max(0, elapsedMs) / 100) / 10).toFixed(1)} s`;
  return lengthMs === null ? elapsed : `${elapsed} of ${(lengthMs / 1000).toFixed(1)} s`;
}

/** The item a reference leads to, by the editor's own resolution of `next` and jump targets. */
function leadsTo(items: readonly Item[], ref: string): number | null {
  return lookupRef(listFacts(items).refs, ref);
}

/** The index of the item `play_start` leads to, or null: where "Rehearse from start" begins. */
export function startIndex(items: readonly Item[], playStart: string): number | null {
  return isLink(playStart, 'play_start') ? leadsTo(items, playStart) : null;
}

/**
 * A picture's timeout in milliseconds, or null for one that names none: it stays until a byte,
 * "End item" or a cue moves it on, so that a missing timeout shows at the desk rather than as a
 * silent 5 s.
 */
function pictureLengthMs(item: Item): number | null {
  return item.timeout === undefined ? null : Number(item.timeout) * 1000;
}

/** The item's time triggers in the order they fall due (ties in list order); none for a reverse pair. */
function dueTriggers(item: Item, lengthMs: number | null): DueTrigger[] {
  if (isReversePaired(item)) return [];
  const due = item.time_triggers
    .map((trigger) => ({ at: Number(trigger.elapsed_ms), send: trigger.send }))
    .filter((trigger) => lengthMs === null || trigger.at < lengthMs);
  // Array sort is stable: equal moments keep their list order.
  return due.sort((a, b) => a.at - b.at);
}

/**
 * One event's changes: the state is copied once, entries are gathered and joined to the log at
 * the end, so an event that changes nothing hands back the very same state.
 */
class Step {
  state: RehearsalState;
  private readonly entries: LogEntry[] = [];
  private changed = false;

  constructor(
    private readonly before: RehearsalState,
    readonly now: number,
  ) {
    this.state = before;
  }

  get item(): Item {
    return this.state.items[this.state.index];
  }

  set(patch: Partial<RehearsalState>): void {
    this.state = { ...this.state, ...patch };
    this.changed = true;
  }

  log(text: string, lateMs?: number): void {
    const entry: LogEntry = { key: this.state.logged + this.entries.length, at: this.now - this.state.began, text };
    if (lateMs !== undefined) entry.lateMs = lateMs;
    this.entries.push(entry);
  }

  result(): RehearsalState {
    if (!this.changed && this.entries.length === 0) return this.before;
    if (this.entries.length === 0) return this.state;
    const joined = [...this.state.log, ...this.entries];
    const over = Math.max(0, joined.length - LOG_LIMIT);
    return {
      ...this.state,
      log: over > 0 ? joined.slice(over) : joined,
      dropped: this.state.dropped + over,
      logged: this.state.logged + this.entries.length,
    };
  }
}

/** Starts the item at `index`, its clock from `from` (a picture's end, when one picture follows another late). */
function startItem(step: Step, index: number, from: number): void {
  const item = step.state.items[index];
  const picture = !isVideo(item);
  const lengthMs = picture ? pictureLengthMs(item) : null;
  step.set({
    run: step.state.run + 1,
    index,
    held: false,
    elapsedMs: 0,
    anchor: picture && !step.state.paused ? from : null,
    lengthMs,
    due: dueTriggers(item, lengthMs),
    mediaError: null,
  });
  if (item.on_start_send !== undefined) step.log(`send ${byteText(item.on_start_send)} on start`);
  // A trigger at 0 ms falls due as the item starts, not at the first tick after: that tick comes
  // only once the page has drawn the start, which on a large show takes a frame or more.
  sendDue(step, 0);
  if (picture && lengthMs === null) step.log('no timeout — stays');
  if (isReversePaired(item)) step.log('reverse companion not played here');
}

/**
 * The item ends (its time is up, or "End item"): its end byte, then where its `next` leads, or
 * the same item again without one. `from` is the moment it ended, where the next item's clock
 * starts.
 */
function endItem(step: Step, from: number): void {
  const item = step.item;
  if (item.on_end_send !== undefined) step.log(`send ${byteText(item.on_end_send)} on end`);
  const next = item.next ?? '';
  if (!isLink(next, 'next')) {
    step.log(`loop ${item.id}`);
    startItem(step, step.state.index, from);
    return;
  }
  const target = leadsTo(step.state.items, next);
  if (target === null) {
    step.log(`next "${next}" leads to no item`);
    step.set({ held: true, anchor: null, elapsedMs: step.state.lengthMs ?? step.state.elapsedMs, due: [] });
    return;
  }
  step.log(`next → ${step.state.items[target].id}`);
  startItem(step, target, from);
}

/** Sends the time triggers whose moment the item's clock has reached, up to `elapsed`. */
function sendDue(step: Step, elapsed: number): void {
  const { due, lengthMs } = step.state;
  let sent = 0;
  while (sent < due.length && due[sent].at <= elapsed && (lengthMs === null || due[sent].at < lengthMs)) {
    const trigger = due[sent++];
    step.log(`send ${byteText(trigger.send)} at ${trigger.at} ms`, elapsed - trigger.at);
  }
  if (sent > 0) step.set({ due: due.slice(sent) });
}

/** A picture's time into the item at `now`. */
export function pictureElapsed(state: RehearsalState, now: number): number {
  return state.anchor === null ? state.elapsedMs : state.elapsedMs + (now - state.anchor);
}

/**
 * The next moment on the item's clock at which something happens by itself: its next time
 * trigger, or a picture's end. Null while the item's clock stands still (paused, held).
 */
export function nextMoment(state: RehearsalState): number | null {
  if (state.paused || state.held) return null;
  const item = state.items[state.index];
  const trigger = state.due.length > 0 ? state.due[0].at : null;
  if (isVideo(item) || state.lengthMs === null) return trigger;
  return trigger === null ? state.lengthMs : Math.min(trigger, state.lengthMs);
}

function tick(step: Step, media: { run: number; ms: number; lengthMs: number | null } | undefined): void {
  for (let steps = 0; steps < MAX_STEPS_PER_EVENT; steps++) {
    const state = step.state;
    if (state.paused || state.held) return;
    const item = step.item;
    if (isVideo(item)) {
      if (!media || media.run !== state.run) return;
      if (media.lengthMs !== null && media.lengthMs !== state.lengthMs) step.set({ lengthMs: media.lengthMs });
      // A video ends when its media does (`mediaEnded`), never by the clock.
      sendDue(step, media.ms);
      return;
    }
    const elapsed = pictureElapsed(state, step.now);
    const length = state.lengthMs;
    // A picture without timeout has no end: only its triggers move with its clock.
    sendDue(step, length === null ? elapsed : Math.min(elapsed, length));
    if (length === null || elapsed < length) return;
    // The moment it ended, which a late tick may have passed: the next picture's clock starts there.
    endItem(step, state.anchor! + (length - state.elapsedMs));
  }
}

/**
 * A rehearsal that starts at the item at `index`. `run`: the last start of a rehearsal this one
 * replaces, so that no media report of that one passes for one of this.
 */
export function startRehearsal(items: readonly Item[], index: number, now: number, run = 0): RehearsalState {
  const empty: RehearsalState = {
    items,
    began: now,
    run,
    index,
    paused: false,
    held: false,
    elapsedMs: 0,
    anchor: null,
    lengthMs: null,
    due: [],
    mediaError: null,
    log: [],
    dropped: 0,
    logged: 0,
  };
  const step = new Step(empty, now);
  step.log(`start ${items[index].id}`);
  startItem(step, index, now);
  return step.result();
}

/** The rehearsal after one event; the very same state when the event changes nothing. */
export function rehearse(state: RehearsalState, event: RehearsalEvent): RehearsalState {
  const step = new Step(state, event.now);
  switch (event.type) {
    case 'tick':
      tick(step, event.media);
      break;
    case 'mediaEnded':
      if (event.run !== state.run || !isVideo(step.item) || state.held || state.paused) break;
      // Whatever fell due before the end but after the last tick goes out before the end byte.
      if (state.lengthMs !== null) sendDue(step, state.lengthMs);
      endItem(step, event.now);
      tick(step, undefined);
      break;
    case 'mediaError':
      if (event.run !== state.run || state.mediaError !== null) break;
      step.log(`can't play ${step.item.file}: ${event.message}`);
      step.set({ mediaError: event.message, held: true, elapsedMs: pictureElapsed(state, event.now), anchor: null });
      break;
    case 'byte': {
      const trigger = step.item.serial_triggers.find((candidate) => intKey(candidate.receive) === String(event.value));
      if (!trigger) {
        step.log(`receive ${byteText(event.value)} — no trigger`);
        break;
      }
      const target = leadsTo(state.items, trigger.jump_to);
      if (target === null) {
        step.log(`jump_to "${trigger.jump_to}" leads to no item`);
        break;
      }
      step.log(`receive ${byteText(event.value)} → jump to ${state.items[target].id}`);
      if (step.item.on_end_send !== undefined) step.log(`send ${byteText(step.item.on_end_send)} on end`);
      startItem(step, target, event.now);
      break;
    }
    case 'endItem':
      // Whatever has fallen due is sent first: its moment came before the end.
      if (!state.paused && !state.held && !isVideo(step.item)) sendDue(step, pictureElapsed(state, event.now));
      endItem(step, event.now);
      break;
    case 'pause':
      if (state.paused) break;
      step.log('pause');
      step.set({ paused: true, elapsedMs: pictureElapsed(state, event.now), anchor: null });
      break;
    case 'resume':
      if (!state.paused) break;
      step.log('resume');
      step.set({ paused: false, anchor: !isVideo(step.item) && !state.held ? event.now : null });
      break;
    case 'cue':
      // The playing item stops where it is: no end byte, no `next`.
      step.log(`cue ${state.items[event.index].id}`);
      startItem(step, event.index, event.now);
      break;
  }
  return step.result();
}
