import { useRef, useState } from 'react';
import { closeWindow, pickPlayRootFolder } from '../bridge/client';
import { edition, editionLabels } from '../model/edition';
import { openPlayRootSequence } from './openSequence';
import type { ScanResult } from '../model/types';

export interface PlayRootPickerProps {
  lastPlayRoot: string | null;
  /**
   * Loads and hands over a validated play-root; the picker does not wait for it. Rejects with the
   * text that tells why the playlist could not be loaded.
   */
  onOpened: (path: string, scan: ScanResult) => Promise<void>;
}

export function PlayRootPicker({ lastPlayRoot, onOpened }: PlayRootPickerProps) {
  const [errorText, setErrorText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Counts the attempts, so that a load failing after the user has started another one stays untold.
  const attempts = useRef(0);

  async function openSequence(path: string): Promise<void> {
    const attempt = ++attempts.current;
    setBusy(true);
    setErrorText(null);
    // Not waiting for the load: the picker becomes idle while the playlist loads, and tells when it fails.
    const load = (opened: string, scan: ScanResult) =>
      onOpened(opened, scan).catch((text: string) => {
        if (attempt === attempts.current) setErrorText(text);
      });
    try {
      await openPlayRootSequence(path, { refused: setErrorText, load, awaitLoad: false });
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
