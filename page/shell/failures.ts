// How the editor tells the user that one of their actions failed: an error dialog titled with
// the action.

import { showMessage } from '../bridge/client';

/** Titles of the dialogs that tell why an action failed, each naming the action. */
export const FAILURE_TITLES = {
  openPlayRoot: 'Open play-root failed',
  openRecent: 'Open recent play-root failed',
  save: 'Save failed',
  exit: 'Exit failed',
  about: 'About failed',
  close: 'Close failed',
  closeGuard: 'Guarding unsaved changes failed',
} as const;

function errorText(error: unknown): string {
  if (Array.isArray(error)) return error.map(String).join('\n');
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Tells the user why an action failed. Should this message fail as well, nothing is left to
 * tell it with, so it ends there.
 */
export function reportFailure(title: string, error: unknown): Promise<void> {
  return Promise.resolve()
    .then(() => showMessage(errorText(error), { title, kind: 'error' }))
    .then(
      () => {},
      () => {},
    );
}
