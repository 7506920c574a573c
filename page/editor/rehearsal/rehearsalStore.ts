// The running rehearsal, held apart from React: the page's frames tick it sixty times a second,
// and most ticks change nothing. Whoever draws part of it subscribes and is told only of a change
// (a log entry, another item); the canvas hears only of the item played.

import { rehearse, startRehearsal, type RehearsalEvent, type RehearsalState } from '../../model/rehearsal';
import type { Item } from '../../model/types';

/** The events as the page sends them: the clock is read when they happen. */
export type PageEvent = WithoutNow<RehearsalEvent>;
type WithoutNow<E> = E extends unknown ? Omit<E, 'now'> : never;

export class RehearsalStore {
  private state: RehearsalState | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly clock: () => number = () => performance.now()) {}

  /** The rehearsal as it stands, or null when none runs. */
  readonly get = (): RehearsalState | null => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  now(): number {
    return this.clock();
  }

  start(items: readonly Item[], index: number): void {
    this.set(startRehearsal(items, index, this.clock(), this.state?.run));
  }

  /** Applies an event at the time given, or now; nothing happens when no rehearsal runs. */
  readonly send = (event: PageEvent, now: number = this.clock()): void => {
    if (this.state) this.set(rehearse(this.state, { ...event, now } as RehearsalEvent));
  };

  /** Ends the rehearsal; answers how it stood at its end, or null when none ran. */
  stop(): RehearsalState | null {
    const last = this.state;
    this.set(null);
    return last;
  }

  private set(next: RehearsalState | null): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
