import { useId, type ReactNode, type RefObject } from 'react';

export interface TriggerListProps {
  /** The field's name, shown as the list's label: "serial_triggers" or "time_triggers". */
  name: string;
  /** The classes every row of this list carries, the header row included. */
  rowClass: string;
  /** The titles of the two value columns; the third column holds each row's ✕. */
  columns: readonly [string, string];
  /** How many triggers there are: the header shows only above rows. */
  count: number;
  onAdd: () => void;
  /** The list's element, for `useRemovalFocus`. */
  listRef: RefObject<HTMLDivElement | null>;
  /** The rows. */
  children: ReactNode;
}

/** The frame both trigger lists share: the label with "+ add", the column titles, then the rows. */
export function TriggerList({ name, rowClass, columns, count, onAdd, listRef, children }: TriggerListProps) {
  const labelId = useId();
  const addId = useId();
  return (
    <div className="inspector-field" role="group" aria-labelledby={labelId} ref={listRef}>
      <div className="inspector-field__label-row">
        <span className="inspector-field__label" id={labelId}>
          {name}
        </span>
        <button
          type="button"
          className="inspector-add-btn"
          id={addId}
          aria-labelledby={`${addId} ${labelId}`}
          onClick={onAdd}
        >
          + add
        </button>
      </div>
      {count > 0 && (
        <div className={`${rowClass} inspector-trigger-row--header`}>
          <span>{columns[0]}</span>
          <span>{columns[1]}</span>
          <span />
        </div>
      )}
      {children}
    </div>
  );
}

/** A row's ✕; `row` names the row for assistive technology ("serial trigger 2"). */
export function RemoveTriggerButton({ row, onClick }: { row: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="inspector-delete-btn"
      aria-label={`Remove ${row}`}
      title="Remove"
      onClick={onClick}
    >
      ✕
    </button>
  );
}
