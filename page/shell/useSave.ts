// Saving the open document: the warnings question, the write over the bytes the editor last saw
// (saveToDisk), the "Saved" toast and the overlay of the backend's refusal, and the copy of
// unsaved changes (unsavedCopy), which the save's own call removes.

import { useCallback, useRef, useState } from 'react';
import { confirmDialog, showMessage } from '../bridge/client';
import { savedCopy } from '../model/document';
import { edition } from '../model/edition';
import type { ScanResult } from '../model/types';
import { saveOverExpected, type DiskSaveOutcome } from './saveToDisk';
import { COPY_NOT_REMOVED_TITLE, copyNotRemovedAfterSaveText, useUnsavedCopy, type CopyKeeper } from './unsavedCopy';
import type { EditedDocument } from './useEditedDocument';

/** How long the "Saved" toast stays, in milliseconds. */
export const SAVED_TOAST_MS = 2500;

export function warningsQuestion(count: number): string {
  return `${count} warning${count > 1 ? 's' : ''} — save anyway?`;
}

export interface SaveOptions {
  playRoot: string;
  scan: ScanResult;
  /** The digest of playlist.nvl that the document was read from or its editing began with (null: no file). */
  diskDigest: string | null;
  edited: Pick<EditedDocument, 'state' | 'latest' | 'change' | 'derived'>;
}

export interface Saving {
  /** Resolves true when the file was written; rejects only when its question fails. */
  save: () => Promise<boolean>;
  /** Set while the "Saved" toast shows. */
  savedAt: number | null;
  saveErrors: string[] | null;
  dismissSaveErrors: () => void;
  /** The copy of the document's unsaved changes, which a save removes. */
  keeper: CopyKeeper;
  /** Why the unsaved changes are not being kept, or null. */
  unkept: string | null;
}

export function useSave({ playRoot, scan, diskDigest, edited }: SaveOptions): Saving {
  const { latest, change, derived } = edited;
  const { document, unsaved } = edited.state;
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [saveErrors, setSaveErrors] = useState<string[] | null>(null);
  // What playlist.nvl holds as far as this editor knows: a save writes only over these bytes.
  const disk = useRef(diskDigest);
  const { keeper, unkept } = useUnsavedCopy(playRoot, document, unsaved, disk);

  // Saves sent so far, and the one whose outcome the toast and the overlay show: replies may
  // come in any order, and an earlier save's late reply must not hide a later save's result.
  const savesSent = useRef(0);
  const saveShown = useRef(0);

  const save = useCallback(async (): Promise<boolean> => {
    const saving = latest().document;
    const warnings = derived.issues(saving, scan).filter((issue) => issue.severity === 'warning').length;
    if (warnings > 0 && !(await confirmDialog(warningsQuestion(warnings)))) return false;
    const number = ++savesSent.current;
    const latestOutcome = () => {
      if (number < saveShown.current) return false;
      saveShown.current = number;
      return true;
    };
    // No copy is written while the save is out: one written before it would outlive the save's
    // removal of the copy, and edits made meanwhile are kept after it, with the digest it wrote.
    const release = await keeper.hold();
    let written: DiskSaveOutcome;
    let settled: boolean;
    try {
      try {
        written = await saveOverExpected(playRoot, savedCopy(saving), edition, () => disk.current);
      } catch (error) {
        if (latestOutcome()) setSaveErrors(Array.isArray(error) ? error.map(String) : [String(error)]);
        return false;
      }
      // The user kept another program's change: nothing was written, the edits stay marked.
      if (written === null) return false;
      disk.current = written.digest;
      // Edits made while the call was out are not in the file, so they keep the mark and are kept.
      settled = latest().document === saving;
      if (settled) keeper.saved();
    } finally {
      release();
    }
    if (latestOutcome()) {
      setSaveErrors(null);
      setSavedAt(Date.now());
    }
    // Never cancelled: a later save's toast may be hidden early by an earlier save's timer.
    setTimeout(() => setSavedAt(null), SAVED_TOAST_MS);
    change((current) => (current.document === saving ? { ...current, unsaved: false } : current));
    // A copy left behind is replaced by the next one when edits were made meanwhile.
    if (settled && written.copyNotRemoved !== undefined) {
      await showMessage(copyNotRemovedAfterSaveText(written.copyNotRemoved), {
        title: COPY_NOT_REMOVED_TITLE,
        kind: 'warning',
      }).catch(() => {});
    }
    return true;
  }, [latest, change, keeper, playRoot, scan, derived]);

  const dismissSaveErrors = useCallback(() => setSaveErrors(null), []);

  return { save, savedAt, saveErrors, dismissSaveErrors, keeper, unkept };
}
