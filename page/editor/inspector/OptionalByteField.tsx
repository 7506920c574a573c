import { limits } from './fields';
import type { Int } from '../../model/types';
import { NumberField } from './NumberField';

export interface OptionalByteFieldProps {
  /** The field's name, shown beside the checkbox. */
  label: string;
  /** The stored byte, or undefined while the field is absent. */
  value: Int | undefined;
  /** Receives the new byte, or undefined to remove the field. */
  onChange: (value: number | undefined) => void;
}

/** A byte that the item may or may not have: a checkbox for its presence, a field for its value. */
export function OptionalByteField({ label, value, onChange }: OptionalByteFieldProps) {
  const present = value !== undefined;
  return (
    <div className="inspector-field inspector-field--row">
      <label className="inspector-field__checkbox-label">
        <input type="checkbox" checked={present} onChange={(event) => onChange(event.target.checked ? 0 : undefined)} />
        {label}
      </label>
      {present && (
        <NumberField
          className="inspector-field__byte-input"
          label={`${label} value`}
          value={value}
          limits={limits.byte}
          bounded
          onValue={onChange}
        />
      )}
    </div>
  );
}
