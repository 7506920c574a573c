import { useEffect, useId, useMemo, useRef } from 'react';
import { confirmDialog, pickRelinkFile, showMessage } from '../../bridge/client';
import { features as buildFeatures, type Features } from '../../model/edition';
import type { KnownFiles } from '../../model/knownFiles';
import { DEFAULT_IMAGE_TIMEOUT, type Item, type ItemPatch, type MediaFile } from '../../model/types';
import { companionMissing } from '../../model/validation';
import { isReversePaired, limits } from './fields';
import { itemResolverFor } from '../../model/listFacts';
import { ItemIdSelect, useItemIds } from './ItemIdOptions';
import { NumberField } from './NumberField';
import { OptionalByteField } from './OptionalByteField';
import { SharedIdField } from './SharedIdField';
import { SerialTriggerEditor } from './SerialTriggerEditor';
import { TimeTriggerEditor } from './TimeTriggerEditor';

export interface InspectorPanelProps {
  playRoot: string;
  /** The selected item, or null. */
  item: Item | null;
  /** Tells the selected item apart from others while ids are shared or edited; else its id does. */
  itemKey?: number;
  allItems: readonly Item[];
  /** The scan's videos. */
  videoFiles: readonly MediaFile[];
  /** The files the scan found, videos and images: what a companion must be for a save to pass. */
  knownFiles: KnownFiles;
  /** Whether the selected item's id equals play_start exactly. */
  isPlayStart: boolean;
  /**
   * Answers why the edit was refused (a new file or id that would move a reference the edit
   * does not touch), or nothing when it was made.
   */
  onUpdateItem: (patch: ItemPatch) => string | null | void;
  onSetPlayStart: () => void;
  onDeleteItem: () => void;
}

export interface InspectorPanelOptions {
  /** The editors on offer; the build's edition decides unless a caller (a test) names others. */
  features?: Readonly<Features>;
}

/** Where the file chooser looks for a replacement file. */
function relinkSubfolder(item: Item): 'videos' | 'images' {
  if (item.type === 'video') return 'videos';
  if (item.type === 'image') return 'images';
  // A kind the editor does not know: the file's own folder is the best guess.
  return item.file.startsWith('images/') ? 'images' : 'videos';
}

/**
 * The way out of a pairing: the companion as stored, and a button that clears it alone. Offered
 * wherever the pairing cannot be edited, and wherever its companion would stop every save.
 */
function RemovePairing({ stored, onRemove }: { stored: string; onRemove: () => void }) {
  return (
    <div className="inspector-field inspector-field--pairing">
      <div className="inspector-field__label-row">
        <span className="inspector-field__label">reversed_file</span>
        <button type="button" className="inspector-unpair-btn" onClick={onRemove}>
          Remove pairing
        </button>
      </div>
      <span className="inspector-field__note">{stored}</span>
    </div>
  );
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (Array.isArray(error)) return error.map(String).join('\n');
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The right-hand panel: every field of the selected item, each edit handed to the editor at once. */
export function InspectorPanel(props: InspectorPanelProps & InspectorPanelOptions) {
  const headerId = useId();
  return (
    <section className="inspector-panel" aria-labelledby={headerId}>
      <h2 className="inspector-panel__header" id={headerId}>
        Inspector
      </h2>
      {props.item === null ? (
        <p className="inspector-panel__empty">Select a node on the canvas to edit its fields.</p>
      ) : (
        // Keyed by item: what a field shows while it is being typed in belongs to one item only,
        // and several items may bear one id.
        <ItemFields key={props.itemKey ?? props.item.id} {...props} item={props.item} />
      )}
    </section>
  );
}

function ItemFields({
  playRoot,
  item,
  allItems,
  videoFiles,
  knownFiles,
  isPlayStart,
  onUpdateItem,
  onSetPlayStart,
  onDeleteItem,
  features = buildFeatures,
}: InspectorPanelProps & InspectorPanelOptions & { item: Item }) {
  const ids = {
    id: useId(),
    file: useId(),
    next: useId(),
    timeout: useId(),
  };
  const itemIds = useItemIds(allItems);
  // One index for `next` and every jump target, made again only when the items change.
  const resolve = useMemo(() => itemResolverFor(allItems), [allItems]);
  // While another item bears the same id, the id can be changed: it is how the duplicate is mended.
  const bearers = itemIds.reduce((count, id) => (id === item.id ? count + 1 : count), 0);
  const isVideo = item.type === 'video';
  const isImage = item.type === 'image';
  const paired = isReversePaired(item);
  const companionLost = companionMissing(item, knownFiles);
  const removePairing = item.reversed_file !== undefined && (
    <RemovePairing stored={item.reversed_file} onRemove={() => onUpdateItem({ reversed_file: undefined })} />
  );

  // A chooser's answer belongs to the item it was opened for (these fields are keyed by its id);
  // it is dropped if the panel has moved on to another item meanwhile.
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const locateFile = async () => {
    let picked: string | null;
    try {
      picked = await pickRelinkFile(playRoot, relinkSubfolder(item));
    } catch (error) {
      await showMessage(errorText(error), { title: 'Locate file', kind: 'error' });
      return;
    }
    if (picked === null || !mounted.current) return;
    const refused = onUpdateItem({ file: picked });
    if (refused) await showMessage(refused, { title: 'Locate file', kind: 'error' });
  };

  const deleteItem = async () => {
    if (await confirmDialog(`Delete "${item.id}"? This can't be undone.`)) onDeleteItem();
  };

  // `next` shows the item it leads to, also when it names that item by its file; the stored text
  // stays until the user picks an entry. A text that leads nowhere is an entry of its own, marked,
  // so that "(loop — no next)" can be picked to clear it.
  const nextTarget = item.next !== undefined ? resolve(item.next) : null;
  const nextDangling = item.next !== undefined && item.next !== '' && nextTarget === null;
  const firstItemEntry = nextDangling ? 2 : 1;
  // A companion that is a file of the play-root but none of its videos is an entry of its own,
  // marked, rather than the first video, which it is not.
  const reversedKnown = paired && videoFiles.some((video) => video.relative_path === item.reversed_file);
  const reversedStray = paired && !reversedKnown;
  const firstVideoEntry = reversedStray ? 1 : 0;

  return (
    <div className="inspector-panel__body">
      <div className="inspector-field inspector-field--row">
        <label className="inspector-field__label" htmlFor={ids.id}>
          id
        </label>
        {bearers > 1 ? (
          <SharedIdField
            inputId={ids.id}
            id={item.id}
            borneByOther={(id) => itemIds.filter((other) => other === id).length > (id === item.id ? 1 : 0)}
            onRename={(id) => onUpdateItem({ id })}
          />
        ) : (
          <output className="inspector-readonly" id={ids.id}>
            {item.id}
          </output>
        )}
      </div>

      <div className="inspector-field inspector-field--row">
        <label className="inspector-field__label" htmlFor={ids.file}>
          file
        </label>
        <output className="inspector-readonly" id={ids.file} title={item.file}>
          {item.file}
        </output>
        <button type="button" className="inspector-locate-btn" onClick={() => void locateFile()}>
          locate file…
        </button>
      </div>

      <div className="inspector-field inspector-field--row">
        <label className="inspector-field__checkbox-label">
          <input type="radio" name="play_start" checked={isPlayStart} onChange={() => onSetPlayStart()} />
          play_start
        </label>
      </div>

      <div className={`inspector-field inspector-field--row${nextDangling ? ' inspector-field--invalid' : ''}`}>
        <label className="inspector-field__label" htmlFor={ids.next}>
          next
        </label>
        <ItemIdSelect
          id={ids.next}
          ids={itemIds}
          chosen={nextTarget}
          // No id equals a text that leads nowhere, so it tells its own entry apart.
          value={nextDangling ? item.next : (nextTarget ?? '')}
          aria-invalid={nextDangling}
          onChange={(event) => {
            // By position: an id may be any text, the empty one included.
            const chosen = event.target.selectedIndex;
            if (chosen === 0) onUpdateItem({ next: undefined });
            else if (chosen >= firstItemEntry) onUpdateItem({ next: itemIds[chosen - firstItemEntry] });
          }}
        >
          <option value="">(loop — no next)</option>
          {nextDangling && <option value={item.next}>{`${item.next} — no such item`}</option>}
        </ItemIdSelect>
      </div>

      {features.sendBytes && (
        <>
          <OptionalByteField
            label="on_start_send"
            value={item.on_start_send}
            onChange={(on_start_send) => onUpdateItem({ on_start_send })}
          />
          <OptionalByteField
            label="on_end_send"
            value={item.on_end_send}
            onChange={(on_end_send) => onUpdateItem({ on_end_send })}
          />
        </>
      )}

      <SerialTriggerEditor
        triggers={item.serial_triggers}
        itemIds={itemIds}
        resolve={resolve}
        onChange={(serial_triggers) => onUpdateItem({ serial_triggers })}
      />

      {isVideo && (
        <>
          <h3 className="inspector-section-title">Video</h3>

          <div className="inspector-field inspector-field--row">
            <label className="inspector-field__checkbox-label">
              <input
                type="checkbox"
                checked={item.volume !== undefined}
                disabled={paired}
                onChange={(event) => onUpdateItem({ volume: event.target.checked ? 100 : undefined })}
              />
              volume
            </label>
            {paired ? (
              <span className="inspector-field__note">muted — reverse-paired</span>
            ) : (
              item.volume !== undefined && (
                <NumberField
                  className="inspector-field__byte-input"
                  label="volume value"
                  value={item.volume}
                  limits={limits.volume}
                  bounded
                  onValue={(volume) => onUpdateItem({ volume })}
                />
              )
            )}
          </div>

          {features.reversedVideo && !companionLost ? (
            <div className={`inspector-field inspector-field--row${reversedStray ? ' inspector-field--invalid' : ''}`}>
              <label className="inspector-field__checkbox-label">
                <input
                  type="checkbox"
                  checked={paired}
                  onChange={(event) => {
                    // Without a video to pair with, the box stays unticked: an empty companion
                    // would stop every save.
                    if (!event.target.checked) onUpdateItem({ reversed_file: undefined });
                    else if (videoFiles.length > 0) onUpdateItem({ reversed_file: videoFiles[0].relative_path });
                  }}
                />
                reversed_file
              </label>
              {!paired && videoFiles.length === 0 && (
                <span className="inspector-field__note">no video in the library to pair with</span>
              )}
              {paired && (
                <select
                  aria-label="reversed_file video"
                  value={item.reversed_file}
                  aria-invalid={reversedStray}
                  onChange={(event) => {
                    const chosen = event.target.selectedIndex - firstVideoEntry;
                    if (chosen >= 0) onUpdateItem({ reversed_file: videoFiles[chosen].relative_path });
                  }}
                >
                  {reversedStray && (
                    <option value={item.reversed_file}>{`${item.reversed_file} — not among the videos`}</option>
                  )}
                  {videoFiles.map((video, i) => (
                    <option key={i} value={video.relative_path}>
                      {video.name}
                    </option>
                  ))}
                </select>
              )}
            </div>
          ) : (
            // No editor for the pairing in this edition, or a companion that would stop every
            // save: the pairing can at least be undone.
            removePairing
          )}

          {features.timeTriggers &&
            (paired ? (
              <div className="inspector-field">
                <span className="inspector-field__label">time_triggers</span>
                <span className="inspector-field__note">ignored — reverse-paired item</span>
              </div>
            ) : (
              <TimeTriggerEditor
                triggers={item.time_triggers}
                onChange={(time_triggers) => onUpdateItem({ time_triggers })}
              />
            ))}
        </>
      )}

      {isImage && (
        <>
          <h3 className="inspector-section-title">Image</h3>
          <div className="inspector-field inspector-field--row">
            <label className="inspector-field__label" htmlFor={ids.timeout}>
              timeout (s)
            </label>
            <NumberField
              className="inspector-field__byte-input"
              id={ids.timeout}
              value={item.timeout ?? DEFAULT_IMAGE_TIMEOUT}
              limits={limits.timeout}
              bounded={false}
              onValue={(timeout) => onUpdateItem({ timeout })}
            />
          </div>
        </>
      )}

      {/* Not a video, yet paired with a companion the save would refuse. */}
      {!isVideo && companionLost && removePairing}

      <button type="button" className="inspector-delete-item-btn" onClick={() => void deleteItem()}>
        Delete item
      </button>
    </div>
  );
}
