import { useId, useRef } from 'react';
import { limits, removeAt, replaceAt, serialTriggerMarks } from '../fields';
import type { Item, SerialTrigger } from '../../shell/types';
import { NumberField } from './NumberField';
import { useRemovalFocus } from './useRemovalFocus';

export interface SerialTriggerEditorProps {
  triggers: readonly SerialTrigger[];
  allItems: readonly Item[];
  /** Receives the whole new list. */
  onChange: (triggers: SerialTrigger[]) => void;
}

const ROW = 'inspector-trigger-row inspector-trigger-row--serial';

/** The jumps taken when a byte arrives, in stored order, with their duplicate and missing-target marks. */
export function SerialTriggerEditor({ triggers, allItems, onChange }: SerialTriggerEditorProps) {
  const labelId = useId();
  const addId = useId();
  const marks = serialTriggerMarks(triggers);
  const rowsRef = useRef<HTMLDivElement>(null);
  const removing = useRemovalFocus(rowsRef);
  const update = (index: number, change: Partial<SerialTrigger>) =>
    onChange(replaceAt(triggers, index, { ...triggers[index], ...change }));

  return (
    <div className="inspector-field" role="group" aria-labelledby={labelId} ref={rowsRef}>
      <div className="inspector-field__label-row">
        <span className="inspector-field__label" id={labelId}>
          serial_triggers
        </span>
        <button
          type="button"
          className="inspector-add-btn"
          id={addId}
          aria-labelledby={`${addId} ${labelId}`}
          onClick={() => onChange([...triggers, { receive: 0, jump_to: '' }])}
        >
          + add
        </button>
      </div>
      {triggers.length > 0 && (
        <div className={`${ROW} inspector-trigger-row--header`}>
          <span>On receiving</span>
          <span>Jump to</span>
          <span />
        </div>
      )}
      {triggers.map((trigger, index) => {
        const row = `serial trigger ${index + 1}`;
        const { warning, invalid } = marks[index];
        // A target that names no item by its id (a file name, or nothing) shows the first entry
        // and stays stored until the user picks one.
        const known = trigger.jump_to !== '' && allItems.some((item) => item.id === trigger.jump_to);
        return (
          <div
            key={index}
            className={`${ROW}${warning ? ' inspector-trigger-row--warning' : ''}${invalid ? ' inspector-trigger-row--invalid' : ''}`}
          >
            <NumberField
              className="inspector-field__byte-input"
              label={`On receiving, ${row}`}
              value={trigger.receive}
              limits={limits.byte}
              bounded
              onValue={(receive) => update(index, { receive })}
            />
            <select
              aria-label={`Jump to, ${row}`}
              value={known ? trigger.jump_to : ''}
              onChange={(event) => {
                const chosen = event.target.selectedIndex;
                update(index, { jump_to: chosen > 0 ? allItems[chosen - 1].id : '' });
              }}
            >
              <option value="">(choose target)</option>
              {allItems.map((item, i) => (
                <option key={i} value={item.id}>
                  {item.id}
                </option>
              ))}
            </select>
            <button
              type="button"
              className="inspector-delete-btn"
              aria-label={`Remove ${row}`}
              title="Remove"
              onClick={() => {
                removing(index);
                onChange(removeAt(triggers, index));
              }}
            >
              ✕
            </button>
          </div>
        );
      })}
    </div>
  );
}
