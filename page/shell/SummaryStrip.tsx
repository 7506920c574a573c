import { edition, editionLabels } from '../model/edition';

export interface SummaryStripProps {
  /** The document's play_start as stored, not resolved. */
  playStart: string;
  unsaved: boolean;
}

export function SummaryStrip({ playStart, unsaved }: SummaryStripProps) {
  return (
    <div className="summary-strip">
      <span className="summary-strip__label">start:</span>
      <span className="summary-strip__value">{playStart === '' ? '(not set)' : playStart}</span>
      <span className="summary-strip__right">
        {unsaved ? (
          <span className="summary-strip__dirty" title="Unsaved changes">
            ● unsaved
          </span>
        ) : null}
        <span className="summary-strip__tier">{editionLabels[edition]}</span>
      </span>
    </div>
  );
}
