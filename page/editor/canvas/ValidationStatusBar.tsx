import { useEffect, useMemo, useRef, useState } from 'react';
import type { ValidationIssue } from '../../model/types';

export interface ValidationStatusBarProps {
  issues: readonly ValidationIssue[];
  onFocusItem: (id: string) => void;
}

export function issueCounts(issues: readonly ValidationIssue[]): { blocking: number; warnings: number } {
  let blocking = 0;
  let warnings = 0;
  for (const issue of issues) {
    if (issue.severity === 'blocking') blocking++;
    else if (issue.severity === 'warning') warnings++;
  }
  return { blocking, warnings };
}

export function ValidationStatusBar({ issues, onFocusItem }: ValidationStatusBarProps) {
  const [open, setOpen] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);
  const { blocking, warnings } = useMemo(() => issueCounts(issues), [issues]);
  // With nothing to list the list is closed for good: the next issue must not pop it open.
  if (open && issues.length === 0) setOpen(false);
  const listShown = open && issues.length > 0;

  useEffect(() => {
    if (!listShown) return;
    // Captured, because the canvas stops the presses it handles from reaching the document.
    const onPress = (event: MouseEvent) => {
      if (!barRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [listShown]);

  return (
    <div className="canvas-panel__status-bar" ref={barRef}>
      {issues.length === 0 ? (
        <span className="canvas-panel__status-ok">No validation issues</span>
      ) : (
        <button
          type="button"
          className="canvas-panel__status-toggle"
          aria-expanded={listShown}
          onClick={() => setOpen(!listShown)}
        >
          {blocking > 0 && (
            <span className="canvas-panel__status-count canvas-panel__status-count--blocking">{blocking} blocking</span>
          )}
          {warnings > 0 && (
            <span className="canvas-panel__status-count canvas-panel__status-count--warning">
              {warnings} {warnings > 1 ? 'warnings' : 'warning'}
            </span>
          )}
        </button>
      )}
      {listShown && (
        <div className="canvas-panel__status-popover">
          {issues.map((issue, index) => {
            const itemId = issue.itemId;
            return (
              <button
                key={index}
                type="button"
                className={`canvas-panel__status-item canvas-panel__status-item--${issue.severity}`}
                disabled={itemId === undefined}
                onClick={() => {
                  if (itemId === undefined) return;
                  setOpen(false);
                  onFocusItem(itemId);
                }}
              >
                {issue.message}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
