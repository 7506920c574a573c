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
        // A jump shows the item it leads to, also when it names that item by its file; the stored
        // text stays until the user picks an entry. A text that leads nowhere is an entry of its
        // own, marked, so that the list never shows a target the player would not jump to.
        const target = trigger.jump_to === '' ? null : resolve(trigger.jump_to);
        const dangling = trigger.jump_to !== '' && target === null;
        const firstItemEntry = dangling ? 2 : 1;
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
              chosen={target}
              // No id equals a text that leads nowhere, so it tells its own entry apart.
              value={dangling ? trigger.jump_to : (target ?? '')}
              aria-invalid={dangling}
              onChange={(event) => {
                // By position: an id may be any text, the empty one included.
                const chosen = event.target.selectedIndex;
                if (chosen === 0) update(index, { jump_to: '' });
                else if (chosen >= firstItemEntry) update(index, { jump_to: itemIds[chosen - firstItemEntry] });
              }}
            >
              <option value="">(choose target)</option>
              {dangling && <option value={trigger.jump_to}>{`${trigger.jump_to} — no such item`}</option>}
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
