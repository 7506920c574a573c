// The unsaved-changes guard that every way of leaving the editor goes through, and the window's
// close requests, which it answers: the editor listens for them from the moment it is shown, and
// while it cannot, it tries again and takes no edits.

import { useCallback, useEffect, useRef, useState } from 'react';
import { destroyWindow, onCloseRequested, showMessage, type CloseRequestEvent } from '../bridge/client';
import type { EditorState } from '../model/editorState';
import { FAILURE_TITLES, reportFailure } from './failures';
import { COPY_NOT_REMOVED_TITLE, copyNotRemovedAfterDiscardText, type CopyKeeper } from './unsavedCopy';

export const UNSAVED_CHANGES_TEXT = [
  'You have unsaved changes.',
  '',
  'OK = save and exit',
  'No = discard changes and exit',
  'Cancel = continue editing',
].join('\n');

/** How long the editor waits before it tries again to listen for the window's close requests. */
export const CLOSE_GUARD_RETRY_MS = 1000;

export interface LeaveGuardOptions {
  /** The editor's state with every change applied (`EditedDocument.latest`). */
  latest: () => EditorState;
  /** The editor's save (`Saving.save`): the guard's "OK". */
  save: () => Promise<boolean>;
  /** The copy of unsaved changes, which the guard's "No" removes (and a window that stays keeps again). */
  keeper: CopyKeeper;
}

export interface LeaveGuard {
  /**
   * Whether the user may leave; asks first when there are unsaved changes. A call made while
   * the guard already runs gets that run's answer.
   */
  guard: () => Promise<boolean>;
  /** Set while the window's close requests bypass the guard. */
  unguarded: boolean;
}

export function useLeaveGuard({ latest, save, keeper }: LeaveGuardOptions): LeaveGuard {
  // Set while the close listener could not be registered: the window would then close without
  // asking, so the panels take no edits until a retry succeeds.
  const [unguarded, setUnguarded] = useState(false);

  // The guard that is running, if any: every way of leaving waits for its answer instead of
  // asking the same question a second time.
  const running = useRef<Promise<boolean> | null>(null);

  const guard = useCallback((): Promise<boolean> => {
    if (running.current) return running.current;
    const ask = async (): Promise<boolean> => {
      // Asked again when the answer was "OK" but edits arrived while saving: those are not saved.
      while (latest().unsaved) {
        const answer = await showMessage(UNSAVED_CHANGES_TEXT, {
          title: 'Unsaved changes',
          kind: 'warning',
          buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' },
        });
        if (answer === 'No') {
          const notRemoved = await keeper.discard();
          // The user leaves all the same; a copy left behind may be offered at the next opening.
          if (notRemoved !== null) {
            await showMessage(copyNotRemovedAfterDiscardText(notRemoved), {
              title: COPY_NOT_REMOVED_TITLE,
              kind: 'warning',
            }).catch(() => {});
          }
          return true;
        }
        if (answer !== 'OK' || !(await save())) return false;
      }
      return true;
    };
    const run = Promise.resolve().then(ask);
    running.current = run;
    // Registered before any caller's own wait, so the run is over for whoever acts on its answer.
    const over = () => {
      if (running.current === run) running.current = null;
    };
    run.then(over, over);
    return run;
  }, [latest, keeper, save]);

  const guardRef = useRef(guard);
  const latestRef = useRef(latest);
  const keeperRef = useRef(keeper);
  useEffect(() => {
    guardRef.current = guard;
    latestRef.current = latest;
    keeperRef.current = keeper;
  }, [guard, latest, keeper]);

  useEffect(() => {
    let gone = false;
    let unregister: (() => void) | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let reported = false;
    let closing = false;
    const listener = async (event: CloseRequestEvent) => {
      event.preventDefault();
      // A second request while the first one's guard runs is the same wish to leave.
      if (closing) return;
      closing = true;
      try {
        if (await guardRef.current()) await destroyWindow();
      } catch (error) {
        // The window stays: edits whose copy the guard's "No" removed are kept again.
        const now = latestRef.current();
        if (now.unsaved) keeperRef.current.changed(now.document);
        await reportFailure(FAILURE_TITLES.close, error);
      } finally {
        closing = false;
      }
    };
    const register = () => {
      retry = null;
      let registering: Promise<() => void>;
      try {
        registering = onCloseRequested(listener);
      } catch (error) {
        registering = Promise.reject(error);
      }
      registering.then(
        (done) => {
          if (gone) {
            done();
            return;
          }
          unregister = done;
          reported = false;
          setUnguarded(false);
        },
        (error: unknown) => {
          if (gone) return;
          // Until a retry succeeds the window would close without asking: told once, and no
          // edit is taken meanwhile.
          setUnguarded(true);
          if (!reported) {
            reported = true;
            void reportFailure(FAILURE_TITLES.closeGuard, error);
          }
          retry = setTimeout(register, CLOSE_GUARD_RETRY_MS);
        },
      );
    };
    register();
    return () => {
      gone = true;
      if (retry !== null) clearTimeout(retry);
      unregister?.();
    };
  }, []);

  return { guard, unguarded };
}
