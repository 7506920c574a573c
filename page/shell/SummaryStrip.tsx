import { edition, editionLabels } from '../model/edition';
import { unkeptText } from './unsavedCopy';

export interface SummaryStripProps {
  /** The document's play_start as stored, not resolved. */
  playStart: string;
  unsaved: boolean;
  /** Why the unsaved changes are not being kept (no copy of them lands), or null while they are. */
  unkept?: string | null;
}

export function SummaryStrip({ playStart, unsaved, unkept = null }: SummaryStripProps) {
  return (
    <div className="summary-strip">
      <span className="summary-strip__label">start:</span>
      <span className="summary-strip__value">{playStart === '' ? '(not set)' : playStart}</span>
      <span className="summary-strip__right">
        {unsaved && unkept !== null ? (
          // The whole reason is in the tooltip too: a long one is cut at the strip's end.
          <span className="summary-strip__unkept" role="status" title={unkeptText(unkept)}>
            {unkeptText(unkept)}
          </span>
        ) : null}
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
