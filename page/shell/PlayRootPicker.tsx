import { useState } from 'react';
import { closeWindow, pickPlayRootFolder } from '../bridge/client';
import { edition, editionLabels } from '../model/edition';
import { openPlayRootSequence } from './openSequence';
import type { ScanResult } from '../model/types';

export interface PlayRootPickerProps {
  lastPlayRoot: string | null;
  /** Loads and hands over a validated play-root; the picker does not wait for it. */
  onOpened: (path: string, scan: ScanResult) => Promise<void>;
}

export function PlayRootPicker({ lastPlayRoot, onOpened }: PlayRootPickerProps) {
  const [errorText, setErrorText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function openSequence(path: string): Promise<void> {
    setBusy(true);
    setErrorText(null);
    try {
      // Not waiting for the load: the picker becomes idle while the playlist loads.
      await openPlayRootSequence(path, { refused: setErrorText, load: onOpened, awaitLoad: false });
    } catch {
      // A failed step ends the sequence quietly; the steps already done stay done.
    } finally {
      setBusy(false);
    }
  }

  async function choose(): Promise<void> {
    let path: string | null;
    try {
      path = await pickPlayRootFolder();
    } catch {
      return;
    }
    if (path) await openSequence(path);
  }

  return (
    <div className="play-root-picker">
      <div className="play-root-picker__card">
        <h1 className="play-root-picker__title">
          Narvi Author <span className="play-root-picker__tier-badge">{editionLabels[edition]}</span>
        </h1>
        <p className="play-root-picker__subtitle">
          Open a play-root folder containing <code>videos/</code> and <code>images/</code> subfolders, each with at
          least one file.
        </p>
        {lastPlayRoot ? (
          <div className="play-root-picker__last">
            <div className="play-root-picker__last-info">
              <span className="play-root-picker__last-label">Last used</span>
              <code className="play-root-picker__last-path">{lastPlayRoot}</code>
            </div>
            <button
              type="button"
              className="play-root-picker__secondary-btn"
              disabled={busy}
              onClick={() => void openSequence(lastPlayRoot)}
            >
              Open
            </button>
          </div>
        ) : null}
        <button type="button" className="play-root-picker__choose-btn" disabled={busy} onClick={() => void choose()}>
          {busy ? 'Opening…' : 'Choose play-root folder…'}
        </button>
        <button type="button" className="play-root-picker__exit-btn" disabled={busy} onClick={() => void closeWindow()}>
          Exit
        </button>
        {errorText ? (
          <div className="play-root-picker__error" role="alert">
            <strong className="play-root-picker__error-title">Can't open this folder</strong>
            <p className="play-root-picker__error-text">{errorText}</p>
            <button type="button" className="play-root-picker__error-btn" onClick={() => setErrorText(null)}>
              OK
            </button>
          </div>
        ) : null}
      </div>
    </div>
  );
}
