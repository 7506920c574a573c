import { useRef } from 'react';
import { limits, removeAt, replaceAt, serialTriggerMarks } from './fields';
import type { SerialTrigger } from '../../model/types';
import { ItemIdSelect } from './ItemIdOptions';
import { NumberField } from './NumberField';
import { RemoveTriggerButton, TriggerList } from './TriggerList';
import { useRemovalFocus } from './useRemovalFocus';

export interface SerialTriggerEditorProps {
  triggers: readonly SerialTrigger[];
  /** The items' ids in document order (`useItemIds`). */
  itemIds: readonly string[];
  /** The item a target names (`resolveItemRef` over all items), or null when it names none. */
  resolve: (ref: string) => string | null;
  /** Receives the whole new list. */
  onChange: (triggers: SerialTrigger[]) => void;
}

const ROW = 'inspector-trigger-row inspector-trigger-row--serial';

/** The jumps taken when a byte arrives, in stored order, with their duplicate and missing-target marks. */
export function SerialTriggerEditor({ triggers, itemIds, resolve, onChange }: SerialTriggerEditorProps) {
  const marks = serialTriggerMarks(triggers, resolve);
  const rowsRef = useRef<HTMLDivElement>(null);
  const removing = useRemovalFocus(rowsRef);
  const update = (index: number, change: Partial<SerialTrigger>) =>
    onChange(replaceAt(triggers, index, { ...triggers[index], ...change }));

  return (
    <TriggerList
      name="serial_triggers"
      rowClass={ROW}
      columns={['On receiving', 'Jump to']}
      count={triggers.length}
      onAdd={() => onChange([...triggers, { receive: 0, jump_to: '' }])}
      listRef={rowsRef}
    >
      {triggers.map((trigger, index) => {
        const row = `serial trigger ${index + 1}`;
        const { warning, invalid } = marks[index];
        // A target that names no item by its id (a file name, or nothing) shows the first entry
        // and stays stored until the user picks one.
        const known = trigger.jump_to !== '' && itemIds.includes(trigger.jump_to);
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
            <ItemIdSelect
              aria-label={`Jump to, ${row}`}
              ids={itemIds}
              chosen={known ? trigger.jump_to : null}
              value={known ? trigger.jump_to : ''}
              onChange={(event) => {
                const chosen = event.target.selectedIndex;
                update(index, { jump_to: chosen > 0 ? itemIds[chosen - 1] : '' });
              }}
            >
              <option value="">(choose target)</option>
            </ItemIdSelect>
            <RemoveTriggerButton
              row={row}
              onClick={() => {
                removing(index);
                onChange(removeAt(triggers, index));
              }}
            />
          </div>
        );
      })}
    </TriggerList>
  );
}
