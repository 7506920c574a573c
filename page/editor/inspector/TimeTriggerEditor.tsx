import { useRef } from 'react';
import { isTimeSorted, limits, removeAt, replaceAt, timeTriggerDisplayOrder } from './fields';
import { intKey, type TimeTrigger } from '../../model/types';
import { NumberField } from './NumberField';
import { RemoveTriggerButton, TriggerList } from './TriggerList';
import { useRemovalFocus } from './useRemovalFocus';
import { useRowKeys } from './useRowKeys';

export interface TimeTriggerEditorProps {
  triggers: readonly TimeTrigger[];
  /** Receives the whole new list. */
  onChange: (triggers: TimeTrigger[]) => void;
}

const ROW = 'inspector-trigger-row inspector-trigger-row--time';

const sameTrigger = (a: TimeTrigger, b: TimeTrigger) =>
  intKey(a.elapsed_ms) === intKey(b.elapsed_ms) && intKey(a.send) === intKey(b.send);

/**
 * The bytes sent at given times. Rows always appear in time order, but each stays bound to its
 * trigger's place in the stored list; the stored list itself is put in time order only when a
 * trigger is added or a time field is left, so that typing a time never reshuffles what is stored.
 * Rows are keyed by trigger, not by place, so that the field the user moves on to keeps its
 * trigger when leaving a time field sorts the stored list.
 */
export function TimeTriggerEditor({ triggers, onChange }: TimeTriggerEditorProps) {
  const order = timeTriggerDisplayOrder(triggers);
  const rows = useRowKeys(triggers, sameTrigger);
  const rowsRef = useRef<HTMLDivElement>(null);
  const removing = useRemovalFocus(rowsRef);

  const sorted = (list: TimeTrigger[], keys: number[]) => {
    const sortedOrder = timeTriggerDisplayOrder(list);
    return rows.propose(
      sortedOrder.map((index) => list[index]),
      sortedOrder.map((index) => keys[index]),
    );
  };

  const add = () => onChange(sorted([...triggers, { elapsed_ms: 0, send: 0 }], [...rows.keys, rows.fresh()]));

  const edit = (index: number, change: Partial<TimeTrigger>) =>
    onChange(rows.propose(replaceAt(triggers, index, { ...triggers[index], ...change }), [...rows.keys]));

  const leaveElapsed = (edited: boolean) => {
    // Leaving a field is no edit: a time typed in is put in its place, a list merely looked at
    // (sorted or not, as the file had it) stays as stored.
    if (edited && !isTimeSorted(triggers)) onChange(sorted([...triggers], [...rows.keys]));
  };

  const remove = (index: number, position: number) => {
    removing(position);
    onChange(rows.propose(removeAt(triggers, index), removeAt(rows.keys, index)));
  };

  return (
    <TriggerList
      name="time_triggers"
      rowClass={ROW}
      columns={['On elapsed (ms)', 'Send value']}
      count={triggers.length}
      onAdd={add}
      listRef={rowsRef}
    >
      {order.map((index, position) => {
        const trigger = triggers[index];
        const row = `time trigger ${position + 1}`;
        return (
          <div key={rows.keys[index]} className={ROW}>
            <NumberField
              className="inspector-field__ms-input"
              label={`On elapsed (ms), ${row}`}
              value={trigger.elapsed_ms}
              limits={limits.elapsedMs}
              bounded={false}
              onValue={(elapsed_ms) => edit(index, { elapsed_ms })}
              onLeave={leaveElapsed}
            />
            <NumberField
              className="inspector-field__byte-input"
              label={`Send value, ${row}`}
              value={trigger.send}
              limits={limits.byte}
              bounded
              onValue={(send) => edit(index, { send })}
            />
            <RemoveTriggerButton row={row} onClick={() => remove(index, position)} />
          </div>
        );
      })}
    </TriggerList>
  );
}
