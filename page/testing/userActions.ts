// The user's actions carried out as the editor carries them out: the canvas reports the node
// clicked by its node id, the inspector's edits go to the selected item through the same step as
// the editor shell's, and the id field takes a new id only when the field would. Property tests
// make the same calls in the same order as the editor.

import {
  deleteSelected,
  dropItem,
  editSelected,
  moveNode,
  nodeIdsFor,
  selectNode,
  startAtSelected,
  type EditorState,
  type ItemKey,
} from '../model/editorState';
import type { Action } from './arbitraries';

export interface Performed {
  state: EditorState;
  /** The item acted on: the one dropped, or the one selected for the action. */
  acted: ItemKey | null;
  /** Why the editor refused the edit, if it did. */
  refused: string | null;
}

/** Whether the id field takes `id` for the selected item: the field is offered, and the id free. */
function idFieldTakes(state: EditorState, index: number, id: string): boolean {
  const items = state.document.playlist;
  const own = items[index].id;
  const bearers = (text: string) => items.reduce((count, entry) => (entry.id === text ? count + 1 : count), 0);
  return bearers(own) > 1 && id !== '' && bearers(id) === (id === own ? 1 : 0);
}

/**
 * Carries out one action. ``at`` picks an item by place, modulo the number of items. `shown` is
 * called with every state the editor draws on the way: after the click that selects the item,
 * and after the action when it changed anything.
 */
export function perform(
  before: EditorState,
  action: Action,
  shown: (state: EditorState) => void = () => {},
): Performed {
  const items = before.document.playlist;
  const index = 'at' in action && items.length > 0 ? action.at % items.length : null;
  let state = before;
  let acted: ItemKey | null = null;
  let refused: string | null = null;
  const edit = (patch: Parameters<typeof editSelected>[1]) => {
    const result = editSelected(state, patch);
    refused = result.refused;
    return result.state;
  };

  if (action.kind === 'drop') {
    state = dropItem(state, action.payload, action);
    acted = state.keys[state.keys.length - 1];
  } else if (index !== null && action.kind === 'move') {
    state = moveNode(state, nodeIdsFor(items)[index], action);
  } else if (index !== null) {
    // The node is clicked first, by the id the canvas gives it.
    state = selectNode(state, nodeIdsFor(items)[index]);
    shown(state);
    const clicked = state;
    acted = state.selected;
    switch (action.kind) {
      case 'patch':
        state = edit(action.patch);
        break;
      case 'relink':
        state = edit({ file: action.file });
        break;
      case 'rename':
        if (idFieldTakes(state, index, action.id)) state = edit({ id: action.id });
        break;
      case 'start':
        state = startAtSelected(state);
        break;
      case 'delete':
        state = deleteSelected(state);
        break;
    }
    if (state === clicked) return { state, acted, refused };
  }
  if (state !== before) shown(state);
  return { state, acted, refused };
}
