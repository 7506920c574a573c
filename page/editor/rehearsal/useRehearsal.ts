// The rehearsal as the editor shell holds it: started from the menu, ended by Stop, by leaving
// the editor or by a close request of the window, the playing item known to the canvas.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { getMediaRoute, onCloseRequested } from '../../bridge/client';
import type { RehearsalState } from '../../model/rehearsal';
import type { Item } from '../../model/types';
import { RehearsalStore } from './rehearsalStore';

/** How long after the editor opens the media route is asked for: after the first paints. */
const WARM_UP_DELAY_MS = 1500;

export interface Rehearsal {
  store: RehearsalStore;
  running: boolean;
  start: (items: readonly Item[], index: number) => void;
  /** Ends the rehearsal, if one runs; answers how it stood at its end. */
  stop: () => RehearsalState | null;
}

/** `onEnded`: told how a rehearsal stood when the window's close request ended it. */
export function useRehearsal(onEnded: (last: RehearsalState) => void): Rehearsal {
  const [store] = useState(() => new RehearsalStore());
  const running = useSyncExternalStore(store.subscribe, () => store.get() !== null);

  const start = useCallback((items: readonly Item[], index: number) => store.start(items, index), [store]);
  const stop = useCallback(() => store.stop(), [store]);

  const onEndedRef = useRef(onEnded);
  useEffect(() => {
    onEndedRef.current = onEnded;
  }, [onEnded]);

  // A close request of the window ends the rehearsal at once, before any question about unsaved
  // changes: the show stops playing under the question, and the editor is back should the user
  // stay. The editor's own listener still decides whether the window closes.
  useEffect(() => {
    if (!running) return;
    let gone = false;
    let unregister: (() => void) | null = null;
    onCloseRequested(() => {
      const last = store.stop();
      if (last) onEndedRef.current(last);
    }).then(
      (done) => {
        if (gone) done();
        else unregister = done;
      },
      // Without it, a close still ends the rehearsal with the editor.
      () => {},
    );
    return () => {
      gone = true;
      unregister?.();
    };
  }, [running, store]);

  // The media route is asked for while the user edits, so that a rehearsal's first video need not
  // wait for it. The engine's list of decoders, which it builds at its first question about a
  // media type (half a second here, on the page's thread), is not readied so: that would freeze
  // the editor at a moment the user did not choose. The first video of a run waits for it instead,
  // behind a panel already painted.
  useEffect(() => {
    const timer = setTimeout(() => {
      Promise.resolve()
        .then(getMediaRoute)
        // Asked again at the start, where a refusal is told.
        .catch(() => {});
    }, WARM_UP_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  // The editor that goes away takes its rehearsal with it.
  useEffect(() => () => void store.stop(), [store]);

  return { store, running, start, stop };
}
