import { useState } from 'react';
import { clampInt, type FieldLimits } from './fields';
import type { Int } from '../../model/types';

export interface NumberFieldProps {
  /** The stored value, shown as it is even when it lies outside the limits. */
  value: Int;
  limits: FieldLimits;
  /** Receives the clamped value of every edit. */
  onValue: (value: number) => void;
  className: string;
  /** Whether the field shows its upper bound; the unbounded fields only show their lower one. */
  bounded: boolean;
  id?: string;
  label?: string;
  /** Told when the field loses the focus, and whether its text was edited since it had it. */
  onLeave?: (edited: boolean) => void;
}

// While the user is typing, a text that is no number yet ("", or "-" which a number field reports
// as "") is left on screen: replacing it with the stored minimum at once would garble the next
// keystroke. Every other text is replaced by the stored value, so the field always reads what the
// document holds once the text means a number.
function inProgress(text: string): boolean {
  return text.trim() === '' || Number.isNaN(Number(text));
}

/** A number field whose every edit goes through `clampInt`. */
export function NumberField({ value, limits, onValue, className, bounded, id, label, onLeave }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  // A number keeps a typed "2." on screen (React compares the field's text loosely with it);
  // a bigint travels as its digits.
  const shown = draft !== null && inProgress(draft) ? draft : typeof value === 'bigint' ? String(value) : value;
  return (
    <input
      type="number"
      className={className}
      id={id}
      aria-label={label}
      inputMode="numeric"
      step={1}
      min={limits.min}
      max={bounded ? limits.max : undefined}
      value={shown}
      onChange={(event) => {
        const text = event.target.value;
        setDraft(text);
        onValue(clampInt(text, limits.min, limits.max, limits.fallback));
      }}
      onBlur={() => {
        // A draft is kept from the first keystroke until the field is left: it tells an edit.
        setDraft(null);
        onLeave?.(draft !== null);
      }}
    />
  );
}
