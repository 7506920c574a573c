import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ComponentProps } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as client from '../../bridge/client';
import { featuresFor, type Edition, type Features } from '../../model/edition';
import type { Item, ItemPatch, MediaFile, SerialTrigger, TimeTrigger } from '../../model/types';
import { applyPatch } from '../../model/document';
import { knownFiles } from '../../model/knownFiles';
import { InspectorPanel } from './Panel';
import { FILLED_ON_REACH_ABOVE } from './ItemIdOptions';

vi.mock('../../bridge/client');
// Typing is slow under a shared machine's load; these deadlines only turn a hang into a failure.
vi.setConfig({ testTimeout: 30_000 });
const api = vi.mocked(client);

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

// --- Fixtures ---------------------------------------------------------------------------------

function video(id: string, fields: Partial<Item> = {}): Item {
  return { type: 'video', id, file: `videos/${id}.mp4`, serial_triggers: [], time_triggers: [], ...fields };
}

function image(id: string, fields: Partial<Item> = {}): Item {
  return { type: 'image', id, file: `images/${id}.png`, timeout: 5, serial_triggers: [], time_triggers: [], ...fields };
}

const videoFiles: MediaFile[] = [
  { name: 'intro.mp4', relative_path: 'videos/intro.mp4' },
  { name: 'loop.mp4', relative_path: 'videos/loop.mp4' },
];
const scan = { videos: videoFiles, images: [{ name: 'b.png', relative_path: 'images/b.png' }] };

interface Setup {
  items: Item[];
  selected?: string;
  playStart?: string;
  features?: Features;
  /** The library's videos; the scan's images are `scan.images` whatever this holds. */
  videos?: MediaFile[];
}

/**
 * The panel inside a stand-in for the editor: patches land in the items and the panel is drawn
 * again from them. `items()` reads the document as it is now; `patches` lists every patch.
 */
function renderEditable({
  items: start,
  selected = start[0].id,
  playStart = '',
  features,
  videos = videoFiles,
}: Setup) {
  const state = { items: start, patches: [] as ItemPatch[], deleted: 0, starts: 0 };
  function Editor() {
    const [items, setItems] = useState(start);
    const [start_, setStart] = useState(playStart);
    const [selectedId, setSelectedId] = useState<string | null>(selected);
    state.items = items;
    const item = items.find((candidate) => candidate.id === selectedId) ?? null;
    return (
      <InspectorPanel
        playRoot="/shows/one"
        item={item}
        allItems={items}
        videoFiles={videos}
        knownFiles={knownFiles(videos === videoFiles ? scan : { ...scan, videos })}
        isPlayStart={item !== null && item.id === start_}
        features={features}
        onUpdateItem={(patch) => {
          state.patches.push(patch);
          setItems((all) =>
            all.map((candidate) => (candidate.id === selectedId ? applyPatch(candidate, patch) : candidate)),
          );
        }}
        onSetPlayStart={() => {
          state.starts++;
          setStart(selectedId ?? '');
        }}
        onDeleteItem={() => {
          state.deleted++;
          setItems((all) => all.filter((candidate) => candidate.id !== selectedId));
          setSelectedId(null);
        }}
      />
    );
  }
  render(<Editor />);
  return {
    state,
    selectedItem: () => state.items.find((candidate) => candidate.id === selected)!,
  };
}

/** The panel showing the first of `items`, edits going to `onUpdateItem` and nothing else wired. */
function panelProps(items: Item[], onUpdateItem: ComponentProps<typeof InspectorPanel>['onUpdateItem']) {
  return {
    playRoot: '/p',
    item: items[0],
    allItems: items,
    videoFiles,
    knownFiles: knownFiles(scan),
    isPlayStart: false,
    onUpdateItem,
    onSetPlayStart: vi.fn(),
    onDeleteItem: vi.fn(),
  };
}

const user = userEvent.setup();

/** Lets pending promise reactions and the renders they cause run. */
const settle = () => act(async () => {});

const field = (name: string) => screen.getByRole('spinbutton', { name });
const checkbox = (name: string) => screen.getByRole('checkbox', { name });
const combobox = (name: string) => screen.getByRole('combobox', { name });
const button = (name: string) => screen.getByRole('button', { name });

/** Replaces a number field's text as a user does: select everything, type over it. */
async function retype(input: HTMLElement, text: string) {
  await user.clear(input);
  if (text !== '') await user.type(input, text);
}

/** The first words of every row of the panel's body, top to bottom. */
function rowNames(): string[] {
  const body = document.querySelector('.inspector-panel__body')!;
  return [...body.children].map((row) => {
    const label = row.querySelector('.inspector-field__label, .inspector-field__checkbox-label');
    return (label ?? row).textContent!.trim();
  });
}

// --- Tests ------------------------------------------------------------------------------------

describe('without a selection', () => {
  it('shows the header and the hint only', () => {
    render(
      <InspectorPanel
        playRoot="/p"
        item={null}
        allItems={[video('a')]}
        videoFiles={[]}
        knownFiles={knownFiles({ videos: [], images: [] })}
        isPlayStart={false}
        onUpdateItem={vi.fn()}
        onSetPlayStart={vi.fn()}
        onDeleteItem={vi.fn()}
      />,
    );
    expect(screen.getByRole('heading', { level: 2 })).toHaveProperty('textContent', 'Inspector');
    expect(document.querySelector('.inspector-panel__header')!.textContent).toBe('Inspector');
    expect(document.querySelector('.inspector-panel__empty')!.textContent).toBe(
      'Select a node on the canvas to edit its fields.',
    );
    expect(document.querySelector('.inspector-panel__body')).toBeNull();
  });
});

describe('rows by item type and edition', () => {
  const head = ['id', 'file', 'play_start', 'next'];
  const bytes = ['on_start_send', 'on_end_send'];
  const tail = 'Delete item';
  const sprout = featuresFor('sprout');
  const bloom = featuresFor('bloom');
  const canopy = featuresFor('canopy');

  it.each<[Edition, Item, string[]]>([
    ['sprout', video('v'), [...head, 'serial_triggers', 'Video', 'volume', tail]],
    ['bloom', video('v'), [...head, ...bytes, 'serial_triggers', 'Video', 'volume', 'time_triggers', tail]],
    [
      'canopy',
      video('v'),
      [...head, ...bytes, 'serial_triggers', 'Video', 'volume', 'reversed_file', 'time_triggers', tail],
    ],
    ['sprout', image('i'), [...head, 'serial_triggers', 'Image', 'timeout (s)', tail]],
    ['bloom', image('i'), [...head, ...bytes, 'serial_triggers', 'Image', 'timeout (s)', tail]],
    ['canopy', image('i'), [...head, ...bytes, 'serial_triggers', 'Image', 'timeout (s)', tail]],
    ['canopy', { ...video('x'), type: 'audio' }, [...head, ...bytes, 'serial_triggers', tail]],
    // Paired: the editions without the pairing editor show its way out in the editor's place.
    [
      'sprout',
      video('v', { reversed_file: 'videos/r.mp4' }),
      [...head, 'serial_triggers', 'Video', 'volume', 'reversed_file', tail],
    ],
    [
      'bloom',
      video('v', { reversed_file: 'videos/r.mp4' }),
      [...head, ...bytes, 'serial_triggers', 'Video', 'volume', 'reversed_file', 'time_triggers', tail],
    ],
    [
      'canopy',
      video('v', { reversed_file: 'videos/r.mp4' }),
      [...head, ...bytes, 'serial_triggers', 'Video', 'volume', 'reversed_file', 'time_triggers', tail],
    ],
    // Items of other kinds offer the way out only where the companion would stop a save.
    [
      'bloom',
      image('i', { reversed_file: 'videos/r.mp4' }),
      [...head, ...bytes, 'serial_triggers', 'Image', 'timeout (s)', 'reversed_file', tail],
    ],
    [
      'canopy',
      image('i', { reversed_file: 'videos/loop.mp4' }),
      [...head, ...bytes, 'serial_triggers', 'Image', 'timeout (s)', tail],
    ],
    [
      'sprout',
      { ...video('x'), type: 'audio', reversed_file: '' },
      [...head, 'serial_triggers', 'reversed_file', tail],
    ],
  ])('%s, %o', (edition, item, rows) => {
    renderEditable({ items: [item], features: featuresFor(edition) });
    expect(rowNames()).toStrictEqual(rows);
  });

  it('uses the build edition when no switches are given', () => {
    renderEditable({ items: [video('v')] });
    expect(screen.queryByRole('checkbox', { name: 'on_start_send' }) !== null).toBe(bloom.sendBytes);
    expect(screen.queryByRole('checkbox', { name: 'reversed_file' }) !== null).toBe(bloom.reversedVideo);
  });

  it.each([
    ['sprout', sprout],
    ['bloom', bloom],
    ['canopy', canopy],
  ])('%s: a reverse-paired video keeps its volume and time triggers but offers neither', (_, features) => {
    const triggers: TimeTrigger[] = [{ elapsed_ms: 10, send: 1 }];
    const { selectedItem } = renderEditable({
      items: [video('v', { volume: 40, reversed_file: 'videos/loop.mp4', time_triggers: triggers })],
      features,
    });
    expect(checkbox('volume')).toHaveProperty('checked', true);
    expect(checkbox('volume')).toHaveProperty('disabled', true);
    expect(screen.getByText('muted — reverse-paired').className).toBe('inspector-field__note');
    expect(screen.queryByRole('spinbutton', { name: 'volume value' })).toBeNull();
    expect(screen.queryByText('ignored — reverse-paired item') !== null).toBe(features.timeTriggers);
    expect(screen.queryByRole('group', { name: 'time_triggers' })).toBeNull();
    expect(screen.queryByRole('checkbox', { name: 'reversed_file' }) !== null).toBe(features.reversedVideo);
    expect(selectedItem()).toStrictEqual(
      video('v', { volume: 40, reversed_file: 'videos/loop.mp4', time_triggers: triggers }),
    );
  });
});

describe('removing a pairing the edition cannot edit, or whose companion would stop a save', () => {
  const triggers: TimeTrigger[] = [{ elapsed_ms: 10, send: 1 }];
  const paired = video('v', {
    next: 'w',
    volume: 40,
    on_end_send: 3,
    reversed_file: 'videos/gone/missing-rev.mp4',
    serial_triggers: [{ receive: 2, jump_to: 'w' }],
    time_triggers: triggers,
  });

  it.each<[Edition, Item, boolean]>([
    ['bloom', paired, true],
    ['sprout', paired, true],
    ['canopy', paired, true],
    ['bloom', video('v', { reversed_file: 'videos/loop.mp4' }), true],
    ['canopy', video('v', { reversed_file: 'videos/loop.mp4' }), false],
    ['canopy', video('v', { reversed_file: 'images/b.png' }), false],
    ['bloom', video('v'), false],
    ['canopy', video('v'), false],
    ['bloom', video('v', { reversed_file: '' }), true],
    ['canopy', video('v', { reversed_file: '' }), true],
    ['sprout', image('v', { reversed_file: 'videos/gone.mp4' }), true],
    ['canopy', image('v', { reversed_file: '' }), true],
    ['bloom', image('v', { reversed_file: 'videos/loop.mp4' }), false],
    ['canopy', { ...video('v'), type: 'audio', reversed_file: 'videos/gone.mp4' }, true],
  ])('%s, %o: offered %s', (edition, item, offered) => {
    renderEditable({ items: [item, video('w')], features: featuresFor(edition) });
    expect(screen.queryByRole('button', { name: 'Remove pairing' }) !== null).toBe(offered);
    // Where the way out is offered, the pairing editor is not: its list would show another file.
    if (offered) expect(screen.queryByRole('checkbox', { name: 'reversed_file' })).toBeNull();
  });

  it.each<[Edition, Item]>([
    ['canopy', video('v', { reversed_file: '', volume: 40, next: 'w' })],
    ['bloom', image('v', { reversed_file: 'videos/gone.mp4', on_start_send: 1 })],
    ['sprout', { ...video('v'), type: 'audio', reversed_file: '' }],
  ])('%s, %o: the note is the stored text; the button clears the pairing alone', async (edition, item) => {
    const { state, selectedItem } = renderEditable({ items: [item, video('w')], features: featuresFor(edition) });
    const row = button('Remove pairing').closest('.inspector-field')!;
    expect(row.className).toBe('inspector-field inspector-field--pairing');
    expect(row.querySelector('.inspector-field__label')!.textContent).toBe('reversed_file');
    expect(row.querySelector('.inspector-field__note')!.textContent).toBe(item.reversed_file);

    await user.click(button('Remove pairing'));
    expect(state.patches).toStrictEqual([{ reversed_file: undefined }]);
    const { reversed_file: _, ...unpaired } = item;
    expect(selectedItem()).toStrictEqual(unpaired);
    expect(screen.queryByRole('button', { name: 'Remove pairing' })).toBeNull();
  });

  it('names the stored companion and clears it alone with one patch', async () => {
    const { state, selectedItem } = renderEditable({ items: [paired, video('w')], features: featuresFor('bloom') });
    const note = screen.getByText('videos/gone/missing-rev.mp4');
    expect(note.className).toBe('inspector-field__note');
    expect(note.closest('.inspector-field')!.querySelector('.inspector-field__label')!.textContent).toBe(
      'reversed_file',
    );

    await user.click(button('Remove pairing'));
    expect(state.patches).toHaveLength(1);
    expect(Object.hasOwn(state.patches[0], 'reversed_file')).toBe(true);
    expect(state.patches[0]).toStrictEqual({ reversed_file: undefined });
    const { reversed_file: _, ...unpaired } = paired;
    expect(selectedItem()).toStrictEqual(unpaired);
    expect(state.items[1]).toStrictEqual(video('w'));

    // Unpaired, the item is an ordinary video again: its volume and time triggers are back.
    expect(screen.queryByRole('button', { name: 'Remove pairing' })).toBeNull();
    expect(screen.queryByText('muted — reverse-paired')).toBeNull();
    expect(field('volume value')).toHaveProperty('value', '40');
    expect(screen.getByRole('group', { name: 'time_triggers' })).toBeTruthy();
  });
});

describe('id, file and start', () => {
  it('shows id and file read-only, the whole file as tooltip', () => {
    const file = 'videos/a rather long folder name/and a long file name.mp4';
    renderEditable({ items: [video('intro', { file })] });
    const id = screen.getByLabelText('id');
    expect(id.className).toBe('inspector-readonly');
    expect(id.textContent).toBe('intro');
    const shown = screen.getByLabelText('file');
    expect([shown.textContent, shown.title]).toStrictEqual([file, file]);
  });

  it('sets the start with the radio and never clears it', async () => {
    const { state } = renderEditable({ items: [video('a'), video('b')], selected: 'b', playStart: 'a' });
    const radio = screen.getByRole('radio', { name: 'play_start' });
    expect(radio).toHaveProperty('name', 'play_start');
    expect(radio).toHaveProperty('checked', false);
    await user.click(radio);
    expect(radio).toHaveProperty('checked', true);
    await user.click(radio);
    expect(state.starts).toBe(1);
    expect(state.patches).toStrictEqual([]);
  });
});

describe('an id that another item bears too', () => {
  /** The panel for the item at `selected`, selected by place as the editor does, not by id. */
  function renderShared(start: Item[], selected: number) {
    const state = { items: start, patches: [] as ItemPatch[] };
    function Editor() {
      const [items, setItems] = useState(start);
      const [at, setAt] = useState(selected);
      state.items = items;
      return (
        <>
          <button type="button" onClick={() => setAt((i) => (i + 1) % items.length)}>
            select next
          </button>
          <InspectorPanel
            playRoot="/shows/one"
            item={items[at]}
            itemKey={at}
            allItems={items}
            videoFiles={videoFiles}
            knownFiles={knownFiles(scan)}
            isPlayStart={false}
            onUpdateItem={(patch) => {
              state.patches.push(patch);
              setItems((all) => all.map((candidate, i) => (i === at ? applyPatch(candidate, patch) : candidate)));
            }}
            onSetPlayStart={() => {}}
            onDeleteItem={() => {}}
          />
        </>
      );
    }
    render(<Editor />);
    return state;
  }

  const red = () => [video('red', { file: 'videos/1.mp4' }), video('blue'), video('red', { file: 'videos/2.mp4' })];

  it('becomes a text field that takes a free id on Enter, then turns read-only', async () => {
    const state = renderShared(red(), 2);
    const field = screen.getByLabelText('id');
    expect([field.tagName, (field as HTMLInputElement).value]).toEqual(['INPUT', 'red']);
    // "b" is free while typing on to "blue": nothing is taken before Enter.
    await user.type(field, '{Backspace>3}b');
    expect(state.patches).toEqual([]);
    await user.type(field, '2{Enter}');
    expect(state.patches).toEqual([{ id: 'b2' }]);
    expect(state.items.map((entry) => entry.id)).toEqual(['red', 'blue', 'b2']);
    expect(screen.getByLabelText('id').className).toBe('inspector-readonly');
    expect(screen.getByLabelText('id').textContent).toBe('b2');
  });

  it.each<[string, string, string]>([
    ['an empty id', '{Backspace>3}{Enter}', "An id can't be empty."],
    ['an id another item bears', '{Backspace>3}blue{Enter}', 'Another item already has the id "blue".'],
    ['the shared id itself', '{Enter}', 'Another item already has the id "red".'],
  ])('refuses %s visibly and keeps the old id', async (_case, keys, message) => {
    const state = renderShared(red(), 0);
    const field = screen.getByLabelText('id');
    await user.type(field, keys);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(state.patches).toEqual([]);
    // Typing again clears the complaint; leaving the field commits a free id.
    await user.type(field, '{Backspace>4}old');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.tab();
    expect(state.items.map((entry) => entry.id)).toEqual(['old', 'blue', 'red']);
  });

  it('shows the editor’s refusal of a new id where the field is, and keeps the text typed', async () => {
    const refusal = 'This change would make next "red" of item "blue" lead to another item, and so on.';
    const items = red();
    const onUpdateItem = vi.fn(() => refusal);
    render(<InspectorPanel {...panelProps(items, onUpdateItem)} />);
    const field = screen.getByLabelText('id');
    await user.type(field, '{Backspace>3}old{Enter}');
    expect(onUpdateItem).toHaveBeenCalledExactlyOnceWith({ id: 'old' });
    expect(screen.getByRole('alert').textContent).toBe(refusal);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect((field as HTMLInputElement).value).toBe('old');
  });

  it('leaving the field untouched renames nothing; each bearer shows its own fields', async () => {
    const state = renderShared([video('red', { volume: 10 }), video('red', { volume: 90 })], 0);
    const field = screen.getByLabelText('id');
    await user.click(field);
    await user.tab();
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('volume value') as HTMLInputElement).value).toBe('10');
    await user.click(screen.getByRole('button', { name: 'select next' }));
    expect((screen.getByLabelText('volume value') as HTMLInputElement).value).toBe('90');
    expect(state.patches).toEqual([]);
  });
});

describe('locate file', () => {
  it.each([
    ['video', video('v'), 'videos', 'videos/other.mp4'],
    ['image', image('i'), 'images', 'images/other.png'],
  ])('a %s: the picked path becomes its file, nothing else changes', async (_, item, subfolder, picked) => {
    api.pickRelinkFile.mockResolvedValue(picked);
    const { state, selectedItem } = renderEditable({ items: [{ ...item, next: 'gone', on_start_send: 3 }] });
    await user.click(button('locate file…'));
    await settle();
    expect(api.pickRelinkFile).toHaveBeenCalledExactlyOnceWith('/shows/one', subfolder);
    expect(state.patches).toStrictEqual([{ file: picked }]);
    expect(selectedItem()).toStrictEqual({ ...item, next: 'gone', on_start_send: 3, file: picked });
    expect(screen.getByLabelText('file').textContent).toBe(picked);
  });

  it('changes nothing when the chooser is cancelled', async () => {
    api.pickRelinkFile.mockResolvedValue(null);
    const { state } = renderEditable({ items: [video('v')] });
    await user.click(button('locate file…'));
    await settle();
    expect(api.pickRelinkFile).toHaveBeenCalledOnce();
    expect(state.patches).toStrictEqual([]);
    expect(api.showMessage).not.toHaveBeenCalled();
  });

  it('shows the failure titled "Locate file" and changes nothing', async () => {
    api.pickRelinkFile.mockRejectedValue('Selected file must be directly inside videos/');
    api.showMessage.mockResolvedValue('Ok');
    const { state } = renderEditable({ items: [video('v')] });
    await user.click(button('locate file…'));
    await settle();
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith('Selected file must be directly inside videos/', {
      title: 'Locate file',
      kind: 'error',
    });
    expect(state.patches).toStrictEqual([]);
  });
  it('shows the editor’s refusal of the new file titled "Locate file"', async () => {
    const refusal = 'This change would make next "clip.mp4" of item "m" lead to another item, and so on.';
    api.pickRelinkFile.mockResolvedValue('videos/clip.mp4');
    api.showMessage.mockResolvedValue('Ok');
    const onUpdateItem = vi.fn(() => refusal);
    const items = [video('a')];
    render(<InspectorPanel {...panelProps(items, onUpdateItem)} />);
    await user.click(button('locate file…'));
    await settle();
    expect(onUpdateItem).toHaveBeenCalledExactlyOnceWith({ file: 'videos/clip.mp4' });
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(refusal, { title: 'Locate file', kind: 'error' });
  });

  it('drops an answer that arrives after another item was selected', async () => {
    let answer!: (path: string) => void;
    api.pickRelinkFile.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const onUpdateItem = vi.fn();
    const items = [video('a'), video('b')];
    const props = panelProps(items, onUpdateItem);
    const { rerender } = render(<InspectorPanel {...props} item={items[0]} allItems={items} />);
    await user.click(button('locate file…'));
    rerender(<InspectorPanel {...props} item={items[1]} allItems={items} />);
    answer('videos/late.mp4');
    await settle();
    expect(onUpdateItem).not.toHaveBeenCalled();
  });
});

describe('delete', () => {
  it.each([
    [false, 0],
    [true, 1],
  ])('confirmed %s → %d deletions', async (answer, deletions) => {
    api.confirmDialog.mockResolvedValue(answer);
    const { state } = renderEditable({ items: [video('intro "1"')] });
    await user.click(button('Delete item'));
    await settle();
    expect(api.confirmDialog).toHaveBeenCalledExactlyOnceWith('Delete "intro "1""? This can\'t be undone.');
    expect(state.deleted).toBe(deletions);
    expect(document.querySelector('.inspector-panel__empty') !== null).toBe(answer);
  });
});

describe('the next list', () => {
  it('lists "(loop — no next)" and every id, itself included; picks set or remove next', async () => {
    const { state, selectedItem } = renderEditable({ items: [video('a'), image('b'), video('c')], selected: 'b' });
    const list = combobox('next');
    expect(
      within(list)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toStrictEqual(['(loop — no next)', 'a', 'b', 'c']);
    expect(list).toHaveProperty('selectedIndex', 0);
    await user.selectOptions(list, 'b');
    expect(selectedItem().next).toBe('b');
    await user.selectOptions(list, 'c');
    expect(list).toHaveProperty('selectedIndex', 3);
    await user.selectOptions(list, '(loop — no next)');
    expect(Object.hasOwn(state.patches.at(-1)!, 'next')).toBe(true);
    expect(selectedItem()).toStrictEqual(image('b'));
  });
});

describe('a next that leads nowhere', () => {
  it('is an entry of its own, marked, until an entry is picked', async () => {
    const { state, selectedItem } = renderEditable({ items: [video('a', { next: 'gone', volume: 9 }), video('b')] });
    const list = combobox('next') as HTMLSelectElement;
    const row = list.closest('.inspector-field')!;
    const entries = () => [...list.options].map((option) => option.textContent);
    expect(entries()).toStrictEqual(['(loop — no next)', 'gone — no such item', 'a', 'b']);
    expect(list.selectedOptions[0].textContent).toBe('gone — no such item');
    expect(list.getAttribute('aria-invalid')).toBe('true');
    expect(row.className).toBe('inspector-field inspector-field--row inspector-field--invalid');

    await user.selectOptions(list, '(loop — no next)');
    expect(state.patches).toStrictEqual([{ next: undefined }]);
    expect(selectedItem()).toStrictEqual(video('a', { volume: 9 }));
    expect(entries()).toStrictEqual(['(loop — no next)', 'a', 'b']);
    expect(list.getAttribute('aria-invalid')).toBe('false');
    expect(row.className).toBe('inspector-field inspector-field--row');
  });

  it.each([
    ['a', 'a'],
    ['b', 'b'],
  ])('picking %s past the entry stores its id', async (entry, id) => {
    const { selectedItem } = renderEditable({ items: [video('a', { next: 'b.mp4 ' }), video('b')] });
    await user.selectOptions(combobox('next'), entry);
    expect(selectedItem().next).toBe(id);
    expect(combobox('next').getAttribute('aria-invalid')).toBe('false');
  });

  it('an empty next means none, as the play chain reads it: no entry, no mark', () => {
    renderEditable({ items: [video('a', { next: '' }), video('b')] });
    const list = combobox('next') as HTMLSelectElement;
    expect([...list.options].map((option) => option.textContent)).toStrictEqual(['(loop — no next)', 'a', 'b']);
    expect(list.selectedIndex).toBe(0);
    expect(list.getAttribute('aria-invalid')).toBe('false');
  });
});

describe('the next list with references the way files hold them', () => {
  // A file base name may differ from the id, and an id may be another item's base name.
  const items = () => [
    video('a', { file: 'videos/clip.mp4' }),
    video('b', { file: 'videos/sub\\b.mp4' }),
    video('y', { file: 'videos/x.mp4' }),
    video('x.mp4', { file: 'videos/y.mp4' }),
    image('clip.png', { file: 'images/z.png' }),
  ];

  it.each([
    ['an id', 'b', 'b'],
    ['a file base name', 'clip.mp4', 'a'],
    ['a base name holding a backslash', 'sub\\b.mp4', 'b'],
    ['the text after a backslash', 'b.mp4', 'b.mp4 — no such item'],
    ['an id, over an earlier base name', 'x.mp4', 'x.mp4'],
    ['a base name that is no id', 'y.mp4', 'x.mp4'],
    ['a whole path', 'videos/clip.mp4', 'videos/clip.mp4 — no such item'],
    ['nothing', 'gone', 'gone — no such item'],
    ['a case variant', 'Clip.mp4', 'Clip.mp4 — no such item'],
  ])('%s (%s) shows %s and stays stored', async (_, next, shown) => {
    const start = items();
    start[4] = { ...start[4], next };
    const { state, selectedItem } = renderEditable({ items: start, selected: 'clip.png' });
    const list = combobox('next') as HTMLSelectElement;
    expect(list.selectedOptions[0].textContent).toBe(shown);

    // Another field's edit keeps the text as stored, and so the entry shown.
    await retype(field('timeout (s)'), '9');
    expect(selectedItem()).toStrictEqual({ ...start[4], timeout: 9 });
    expect(list.selectedOptions[0].textContent).toBe(shown);

    // Picking another entry stores that entry's id.
    const other = shown === 'b' ? 'y' : 'b';
    await user.selectOptions(list, other);
    expect(selectedItem().next).toBe(other);
    expect(state.patches.filter((patch) => Object.hasOwn(patch, 'next'))).toHaveLength(1);
  });
});

describe('values from the file are kept exactly', () => {
  const huge = 9007199254740993n;

  it('keeps references as stored until a pick; each shows where it leads, or is marked as leading nowhere', async () => {
    const item = video('a', {
      next: 'b.png', // a file name, not an id
      reversed_file: 'images/b.png', // a file of the play-root, but no video
      serial_triggers: [
        { receive: 1, jump_to: 'nowhere' },
        { receive: 2, jump_to: 'a' },
      ],
    });
    const { selectedItem } = renderEditable({ items: [item, image('b')], features: featuresFor('canopy') });
    // The file name leads to b, which the list shows; the dangling target and the companion that
    // is no video show entries of their own.
    expect(combobox('next')).toHaveProperty('selectedIndex', 2);
    const shown = (name: string) => (combobox(name) as HTMLSelectElement).selectedOptions[0].textContent;
    expect(shown('Jump to, serial trigger 1')).toBe('nowhere — no such item');
    expect(combobox('Jump to, serial trigger 2')).toHaveProperty('value', 'a');
    expect(shown('reversed_file video')).toBe('images/b.png — not among the videos');

    // Edits of other fields, the other trigger included, leave every one of them as stored.
    await user.click(checkbox('on_start_send'));
    await retype(field('On receiving, serial trigger 2'), '9');
    await user.click(button('+ add serial_triggers'));
    expect(selectedItem()).toStrictEqual({
      ...item,
      on_start_send: 0,
      serial_triggers: [
        { receive: 1, jump_to: 'nowhere' },
        { receive: 9, jump_to: 'a' },
        { receive: 0, jump_to: '' },
      ],
    });

    await user.selectOptions(combobox('next'), 'a');
    await user.selectOptions(combobox('Jump to, serial trigger 1'), 'b');
    await user.selectOptions(combobox('reversed_file video'), 'loop.mp4');
    expect(selectedItem()).toMatchObject({
      next: 'a',
      reversed_file: 'videos/loop.mp4',
      serial_triggers: [{ receive: 1, jump_to: 'b' }, { receive: 9 }, { receive: 0 }],
    });
  });

  it('shows out-of-bounds and huge integers as they are and clamps only the field edited', async () => {
    const serial: SerialTrigger[] = [
      { receive: 300, jump_to: 'a' },
      { receive: huge, jump_to: 'a' },
    ];
    const timed: TimeTrigger[] = [{ elapsed_ms: huge, send: -1 }];
    const item = video('a', {
      volume: 150,
      on_start_send: huge,
      on_end_send: -7,
      serial_triggers: serial,
      time_triggers: timed,
    });
    const { selectedItem } = renderEditable({ items: [item] });
    expect(
      [
        'volume value',
        'on_start_send value',
        'on_end_send value',
        'On receiving, serial trigger 1',
        'On receiving, serial trigger 2',
        'On elapsed (ms), time trigger 1',
        'Send value, time trigger 1',
      ].map((name) => (field(name) as HTMLInputElement).value),
    ).toStrictEqual(['150', '9007199254740993', '-7', '300', '9007199254740993', '9007199254740993', '-1']);

    await retype(field('On receiving, serial trigger 1'), '12');
    await user.tab();
    expect(selectedItem()).toStrictEqual({ ...item, serial_triggers: [{ receive: 12, jump_to: 'a' }, serial[1]] });
    expect(selectedItem().serial_triggers[1].receive).toBe(huge);

    await retype(field('volume value'), '100');
    await retype(field('On elapsed (ms), time trigger 1'), '9007199254740993');
    expect(selectedItem()).toMatchObject({
      volume: 100,
      on_start_send: huge,
      on_end_send: -7,
      time_triggers: [{ elapsed_ms: 9007199254740991, send: -1 }],
    });
  });

  it('shows an image without timeout as 5 and stores nothing for it', async () => {
    const { timeout: _, ...untimed } = image('i');
    const { selectedItem } = renderEditable({ items: [untimed] });
    expect(field('timeout (s)')).toHaveProperty('value', '5');
    await user.click(checkbox('on_end_send'));
    expect(Object.hasOwn(selectedItem(), 'timeout')).toBe(false);
    await retype(field('timeout (s)'), '7');
    expect(selectedItem().timeout).toBe(7);
  });
});

describe('number fields go through clampInt on every edit', () => {
  it.each([
    ['timeout (s)', image('i'), '', 'timeout', 1],
    ['timeout (s)', image('i'), '2.5', 'timeout', 3],
    ['timeout (s)', image('i'), '0', 'timeout', 1],
    ['on_start_send value', video('v', { on_start_send: 9 }), '', 'on_start_send', 0],
    ['on_start_send value', video('v', { on_start_send: 9 }), '300', 'on_start_send', 255],
    ['on_end_send value', video('v', { on_end_send: 9 }), '-4', 'on_end_send', 0],
    ['volume value', video('v', { volume: 50 }), '', 'volume', 0],
    ['volume value', video('v', { volume: 50 }), '101', 'volume', 100],
  ] as const)('%s: typing %j stores %s = %d', async (name, item, text, key, stored) => {
    const { selectedItem } = renderEditable({ items: [item] });
    await retype(field(name), text);
    expect(selectedItem()[key]).toBe(stored);
    await user.tab();
    expect(field(name)).toHaveProperty('value', String(stored));
  });

  it.each([
    ['on_start_send', {}],
    ['on_end_send', { on_start_send: 4 }],
  ])('%s: ticking stores 0, unticking removes the field', async (name, fields) => {
    const { state, selectedItem } = renderEditable({ items: [video('v', fields)] });
    expect(screen.queryByRole('spinbutton', { name: `${name} value` })).toBeNull();
    await user.click(checkbox(name));
    expect(selectedItem()).toStrictEqual(video('v', { ...fields, [name]: 0 }));
    expect(field(`${name} value`)).toHaveProperty('value', '0');
    await user.click(checkbox(name));
    expect(state.patches.at(-1)).toStrictEqual({ [name]: undefined });
    expect(Object.hasOwn(state.patches.at(-1)!, name)).toBe(true);
    expect(selectedItem()).toStrictEqual(video('v', fields));
  });

  it('volume: ticking shows 100, unticking removes it', async () => {
    const { selectedItem } = renderEditable({ items: [video('v')] });
    await user.click(checkbox('volume'));
    expect(field('volume value')).toHaveProperty('value', '100');
    expect(selectedItem().volume).toBe(100);
    await user.click(checkbox('volume'));
    expect(Object.hasOwn(selectedItem(), 'volume')).toBe(false);
  });
});

describe('reverse pairing (canopy)', () => {
  it('ticks to the first video, picks another, unticks back to the earlier volume and time triggers', async () => {
    const timed = [{ elapsed_ms: 5, send: 5 }];
    const { selectedItem } = renderEditable({
      items: [video('v', { volume: 30, time_triggers: timed })],
      features: featuresFor('canopy'),
    });
    await user.click(checkbox('reversed_file'));
    expect(selectedItem().reversed_file).toBe('videos/intro.mp4');
    expect(checkbox('volume')).toHaveProperty('disabled', true);
    const list = combobox('reversed_file video');
    expect(
      within(list)
        .getAllByRole('option')
        .map((option) => [option.textContent, (option as HTMLOptionElement).value]),
    ).toStrictEqual([
      ['intro.mp4', 'videos/intro.mp4'],
      ['loop.mp4', 'videos/loop.mp4'],
    ]);
    await user.selectOptions(list, 'loop.mp4');
    expect(selectedItem().reversed_file).toBe('videos/loop.mp4');
    await user.click(checkbox('reversed_file'));
    expect(selectedItem()).toStrictEqual(video('v', { volume: 30, time_triggers: timed }));
    expect(field('volume value')).toHaveProperty('value', '30');
    expect(field('On elapsed (ms), time trigger 1')).toHaveProperty('value', '5');
  });

  it('a companion that is a file of the play-root but none of its videos is an entry of its own, marked, until a video is picked', async () => {
    const { selectedItem, state } = renderEditable({
      items: [video('v', { reversed_file: 'images/b.png' })],
      features: featuresFor('canopy'),
    });
    const list = combobox('reversed_file video') as HTMLSelectElement;
    const row = list.closest('.inspector-field')!;
    expect([...list.options].map((option) => option.textContent)).toStrictEqual([
      'images/b.png — not among the videos',
      'intro.mp4',
      'loop.mp4',
    ]);
    expect(list.selectedOptions[0].textContent).toBe('images/b.png — not among the videos');
    expect([list.getAttribute('aria-invalid'), row.classList.contains('inspector-field--invalid')]).toEqual([
      'true',
      true,
    ]);
    await user.selectOptions(list, 'images/b.png — not among the videos');
    expect(state.patches).toStrictEqual([]);
    await user.selectOptions(list, 'intro.mp4');
    expect(selectedItem().reversed_file).toBe('videos/intro.mp4');
    expect([...list.options].map((option) => option.textContent)).toStrictEqual(['intro.mp4', 'loop.mp4']);
    expect([list.getAttribute('aria-invalid'), row.classList.contains('inspector-field--invalid')]).toEqual([
      'false',
      false,
    ]);
  });
});

describe('pairing without a video to pair with (canopy)', () => {
  it('leaves the box unticked, stores nothing and says why', async () => {
    const { state, selectedItem } = renderEditable({
      items: [video('v')],
      features: featuresFor('canopy'),
      videos: [],
    });
    const note = checkbox('reversed_file').closest('.inspector-field')!.querySelector('.inspector-field__note')!;
    expect(note.textContent).toBe('no video in the library to pair with');
    await user.click(checkbox('reversed_file'));
    expect(checkbox('reversed_file')).toHaveProperty('checked', false);
    expect(state.patches).toStrictEqual([]);
    expect(selectedItem()).toStrictEqual(video('v'));
  });

  it('says nothing while there are videos', () => {
    renderEditable({ items: [video('v')], features: featuresFor('canopy') });
    expect(document.querySelector('.inspector-field__note')).toBeNull();
  });
});

describe('serial triggers', () => {
  const rows = () => [
    ...document.querySelectorAll('.inspector-trigger-row--serial:not(.inspector-trigger-row--header)'),
  ];
  const marks = () =>
    rows().map(
      (row) =>
        ['warning', 'invalid'].filter((mark) => row.classList.contains(`inspector-trigger-row--${mark}`)).join('+') ||
        'ok',
    );

  it('adds, marks, edits and removes triggers as whole lists', async () => {
    const { state, selectedItem } = renderEditable({ items: [video('a'), video('b')] });
    expect(document.querySelector('.inspector-trigger-row--header')).toBeNull();

    await user.click(button('+ add serial_triggers'));
    expect(marks()).toStrictEqual(['invalid']);
    const header = document.querySelector('.inspector-trigger-row--serial.inspector-trigger-row--header')!;
    expect([...header.children].map((cell) => cell.textContent)).toStrictEqual(['On receiving', 'Jump to', '']);
    await user.click(button('+ add serial_triggers'));
    expect(marks()).toStrictEqual(['warning+invalid', 'warning+invalid']);

    const targets = within(combobox('Jump to, serial trigger 2')).getAllByRole('option');
    expect(targets.map((option) => [option.textContent, (option as HTMLOptionElement).value])).toStrictEqual([
      ['(choose target)', ''],
      ['a', 'a'],
      ['b', 'b'],
    ]);
    await user.selectOptions(combobox('Jump to, serial trigger 2'), 'b');
    expect(marks()).toStrictEqual(['warning+invalid', 'warning']);
    await retype(field('On receiving, serial trigger 1'), '65');
    expect(marks()).toStrictEqual(['invalid', 'ok']);
    await user.selectOptions(combobox('Jump to, serial trigger 1'), 'a');
    await user.click(button('+ add serial_triggers'));
    expect(selectedItem().serial_triggers).toStrictEqual([
      { receive: 65, jump_to: 'a' },
      { receive: 0, jump_to: 'b' },
      { receive: 0, jump_to: '' },
    ]);

    await user.click(button('Remove serial trigger 2'));
    expect(selectedItem().serial_triggers).toStrictEqual([
      { receive: 65, jump_to: 'a' },
      { receive: 0, jump_to: '' },
    ]);
    expect(state.patches.every((patch) => Object.keys(patch).join() === 'serial_triggers')).toBe(true);
    await user.selectOptions(combobox('Jump to, serial trigger 2'), '(choose target)');
    expect(selectedItem().serial_triggers[1].jump_to).toBe('');
  });

  const shownTargets = () =>
    [...document.querySelectorAll<HTMLSelectElement>('.inspector-trigger-row--serial select')].map(
      (list) => list.selectedOptions[0]?.textContent,
    );
  const invalidLists = () =>
    [...document.querySelectorAll<HTMLSelectElement>('.inspector-trigger-row--serial select')].map(
      (list) => list.getAttribute('aria-invalid') === 'true',
    );
  const entries = (name: string) =>
    [...(combobox(name) as HTMLSelectElement).options].map((option) => option.textContent);

  it.each([
    ['"(choose target)" clears it', '(choose target)', ''],
    ['an item past the entry stores its id', 'b', 'b'],
    ['the entry itself changes nothing', 'gone — no such item', 'gone'],
  ])('a jump that leads nowhere is an entry of its own until another is picked: %s', async (_case, pick, stored) => {
    const { selectedItem, state } = renderEditable({
      items: [video('a', { serial_triggers: [{ receive: 1, jump_to: 'gone' }] }), video('b')],
    });
    expect(entries('Jump to, serial trigger 1')).toStrictEqual(['(choose target)', 'gone — no such item', 'a', 'b']);
    await user.selectOptions(combobox('Jump to, serial trigger 1'), pick);
    expect(selectedItem().serial_triggers).toStrictEqual([{ receive: 1, jump_to: stored }]);
    expect(state.patches).toHaveLength(stored === 'gone' ? 0 : 1);
  });

  it('a long list, filled only when reached, shows the item a file name leads to and a dangling jump from the start', async () => {
    const many = Array.from({ length: FILLED_ON_REACH_ABOVE + 5 }, (_, i) => video(`v${i}`));
    const items = [
      video('a', {
        serial_triggers: [
          { receive: 1, jump_to: 'v7.mp4' },
          { receive: 2, jump_to: 'gone' },
        ],
      }),
      ...many,
    ];
    const { selectedItem } = renderEditable({ items });
    expect(shownTargets()).toStrictEqual(['v7', 'gone — no such item']);
    expect(entries('Jump to, serial trigger 1')).toStrictEqual(['(choose target)', 'v7']);
    // Reached, the list is filled; its own entry stays first after "(choose target)".
    await user.click(combobox('Jump to, serial trigger 2'));
    expect(entries('Jump to, serial trigger 2').slice(0, 3)).toStrictEqual([
      '(choose target)',
      'gone — no such item',
      'a',
    ]);
    await user.selectOptions(combobox('Jump to, serial trigger 2'), 'v3');
    expect(selectedItem().serial_triggers.map((trigger) => trigger.jump_to)).toStrictEqual(['v7.mp4', 'v3']);
  });

  it('marks a target that names no item like an empty one, and leaves it stored', async () => {
    const triggers: SerialTrigger[] = [
      { receive: 1, jump_to: 'b' },
      { receive: 2, jump_to: 'clip.mp4' }, // b's file
      { receive: 3, jump_to: 'deleted' },
      { receive: 4, jump_to: 'videos/clip.mp4' },
      { receive: 5, jump_to: '' },
      { receive: 6, jump_to: 'a' }, // itself
    ];
    const { selectedItem } = renderEditable({
      items: [video('a', { serial_triggers: triggers }), video('b', { file: 'videos/clip.mp4' })],
    });
    expect(marks()).toStrictEqual(['ok', 'ok', 'invalid', 'invalid', 'invalid', 'ok']);
    // Each jump shows the item it leads to, as `next` does: by id or by file name; a text that
    // leads nowhere is shown as an entry of its own, marked.
    expect(shownTargets()).toStrictEqual([
      'b',
      'b',
      'deleted — no such item',
      'videos/clip.mp4 — no such item',
      '(choose target)',
      'a',
    ]);
    expect(invalidLists()).toStrictEqual([false, false, true, true, false, false]);

    await retype(field('On receiving, serial trigger 1'), '3');
    expect(marks()).toStrictEqual(['warning', 'ok', 'warning+invalid', 'invalid', 'invalid', 'ok']);
    await user.selectOptions(combobox('Jump to, serial trigger 3'), 'b');
    expect(marks()).toStrictEqual(['warning', 'ok', 'warning', 'invalid', 'invalid', 'ok']);
    expect(shownTargets()[2]).toBe('b');
    expect(entries('Jump to, serial trigger 3')).toStrictEqual(['(choose target)', 'a', 'b']);
    expect(selectedItem().serial_triggers.map((trigger) => trigger.jump_to)).toStrictEqual([
      'b',
      'clip.mp4',
      'b',
      'videos/clip.mp4',
      '',
      'a',
    ]);
  });
});

describe('time triggers', () => {
  const shownTimes = () =>
    [...document.querySelectorAll<HTMLInputElement>('.inspector-trigger-row--time .inspector-field__ms-input')].map(
      (input) => input.value,
    );
  const storedTimes = (item: Item) => item.time_triggers.map((trigger) => trigger.elapsed_ms);

  it('shows rows in time order at once and stores that order only when the time field is left', async () => {
    const { selectedItem } = renderEditable({
      items: [
        video('v', {
          time_triggers: [
            { elapsed_ms: 500, send: 1 },
            { elapsed_ms: 1000, send: 2 },
          ],
        }),
      ],
    });
    await user.click(button('+ add time_triggers'));
    expect(storedTimes(selectedItem())).toStrictEqual([0, 500, 1000]);
    const header = document.querySelector('.inspector-trigger-row--time.inspector-trigger-row--header')!;
    expect([...header.children].map((cell) => cell.textContent)).toStrictEqual(['On elapsed (ms)', 'Send value', '']);

    const first = field('On elapsed (ms), time trigger 1');
    await retype(first, '2000');
    expect(shownTimes()).toStrictEqual(['500', '1000', '2000']);
    expect(storedTimes(selectedItem())).toStrictEqual([2000, 500, 1000]);
    // The row moved while it was typed in; the typing stays in it.
    expect(document.activeElement).toBe(first);
    expect(first).toHaveProperty('value', '2000');

    await user.tab();
    expect(storedTimes(selectedItem())).toStrictEqual([500, 1000, 2000]);
    expect(selectedItem().time_triggers.map((trigger) => trigger.send)).toStrictEqual([1, 2, 0]);
    // The field tabbed to still belongs to the trigger it showed before the stored list was sorted.
    expect(document.activeElement).toBe(field('Send value, time trigger 3'));
    await user.keyboard('7');
    expect(selectedItem().time_triggers[2]).toStrictEqual({ elapsed_ms: 2000, send: 7 });
  });

  it('binds each row to its stored trigger: sends and removals never reorder the list', async () => {
    const stored: TimeTrigger[] = [
      { elapsed_ms: 300, send: 3 },
      { elapsed_ms: 100, send: 1 },
      { elapsed_ms: 200, send: 2 },
    ];
    const { state, selectedItem } = renderEditable({ items: [video('v', { time_triggers: stored })] });
    expect(shownTimes()).toStrictEqual(['100', '200', '300']);

    await retype(field('Send value, time trigger 3'), '33');
    await user.tab();
    expect(selectedItem().time_triggers).toStrictEqual([{ elapsed_ms: 300, send: 33 }, stored[1], stored[2]]);
    await user.click(button('Remove time trigger 1'));
    expect(selectedItem().time_triggers).toStrictEqual([{ elapsed_ms: 300, send: 33 }, stored[2]]);

    // Leaving a time field untouched is no edit, also while the stored list is out of order.
    const before = state.patches.length;
    await user.click(field('On elapsed (ms), time trigger 1'));
    await user.tab();
    expect(state.patches.length).toBe(before);
    expect(storedTimes(selectedItem())).toStrictEqual([300, 200]);
    // Typed in, even back to the time it held, the field puts the list in order when it is left.
    await retype(field('On elapsed (ms), time trigger 1'), '200');
    await user.tab();
    expect(storedTimes(selectedItem())).toStrictEqual([200, 300]);
    const sorted = state.patches.length;
    await user.click(field('On elapsed (ms), time trigger 1'));
    await user.tab();
    expect(state.patches.length).toBe(sorted);
  });

  it('keeps equal times in their order, on adding and on leaving a field', async () => {
    const stored: TimeTrigger[] = [
      { elapsed_ms: 0, send: 1 },
      { elapsed_ms: 50, send: 2 },
      { elapsed_ms: 0, send: 3 },
    ];
    const { selectedItem } = renderEditable({ items: [video('v', { time_triggers: stored })] });
    await user.click(button('+ add time_triggers'));
    expect(selectedItem().time_triggers).toStrictEqual([stored[0], stored[2], { elapsed_ms: 0, send: 0 }, stored[1]]);
    await retype(field('On elapsed (ms), time trigger 4'), '0');
    await user.tab();
    expect(selectedItem().time_triggers.map((trigger) => trigger.send)).toStrictEqual([1, 3, 0, 2]);
  });
});

describe('leaving fields untouched', () => {
  // Values as a hand-written file may hold them: out of bounds, unsorted, by file name, dangling.
  const loaded: Item[] = [
    video('v', {
      next: 'i.png',
      volume: 150,
      on_start_send: 300,
      serial_triggers: [
        { receive: 7, jump_to: 'gone' },
        { receive: 7, jump_to: '' },
      ],
      time_triggers: [
        { elapsed_ms: 900, send: 1 },
        { elapsed_ms: 30, send: 999 },
      ],
    }),
    image('i', { next: 'nowhere', on_end_send: -1 }),
    { ...image('i'), file: 'images/b.png' },
    image('untimed', { timeout: undefined }),
  ];

  it.each<[Edition, string]>([
    ['canopy', 'v'],
    ['bloom', 'v'],
    ['canopy', 'i'],
    ['sprout', 'untimed'],
  ])('%s, %s: tabbing through every control changes nothing', async (edition, selected) => {
    const { state } = renderEditable({ items: loaded, selected, features: featuresFor(edition) });
    const controls = document.querySelectorAll('.inspector-panel__body :is(input, select, button)');
    expect(controls.length).toBeGreaterThan(5);
    for (let i = 0; i <= controls.length; i++) await user.tab();
    expect(state.patches).toStrictEqual([]);
    expect(state.items).toBe(loaded);
  });
});

describe('accessibility', () => {
  function renderFull() {
    return renderEditable({
      items: [
        video('a', {
          volume: 80,
          on_start_send: 1,
          serial_triggers: [{ receive: 1, jump_to: 'a' }],
          time_triggers: [
            { elapsed_ms: 9, send: 1 },
            { elapsed_ms: 3, send: 2 },
          ],
        }),
      ],
      features: featuresFor('canopy'),
    });
  }

  it('names every control', () => {
    renderFull();
    for (const role of ['button', 'checkbox', 'radio', 'spinbutton', 'combobox']) {
      expect(screen.queryAllByRole(role, { name: (name) => name.trim() === '' })).toStrictEqual([]);
    }
    // Trigger fields name their column and row; rows count as shown.
    expect(field('On elapsed (ms), time trigger 1')).toHaveProperty('value', '3');
    expect(field('Send value, time trigger 2')).toHaveProperty('value', '1');
    const row = (control: HTMLElement) => control.closest('.inspector-trigger-row');
    expect(row(button('Remove time trigger 2'))).toBe(row(field('Send value, time trigger 2')));
    expect(field('On receiving, serial trigger 1')).toHaveProperty('value', '1');
    expect(combobox('Jump to, serial trigger 1')).toHaveProperty('value', 'a');
    const serial = screen.getByRole('group', { name: 'serial_triggers' });
    expect(within(serial).getByRole('combobox', { name: 'Jump to, serial trigger 1' })).toBe(
      combobox('Jump to, serial trigger 1'),
    );
  });

  it('is worked with the keyboard in document order', async () => {
    const { selectedItem } = renderFull();
    const controls = [...document.querySelectorAll<HTMLElement>('.inspector-panel__body :is(input, select, button)')];
    const visited: Element[] = [];
    for (let i = 0; i < controls.length; i++) {
      await user.tab();
      visited.push(document.activeElement!);
    }
    const describe_ = (e: Element) => `${e.tagName}:${e.getAttribute('aria-label') ?? e.textContent}`;
    expect(visited.map(describe_)).toStrictEqual(controls.map(describe_));

    checkbox('on_end_send').focus();
    await user.keyboard(' ');
    expect(selectedItem().on_end_send).toBe(0);
    await user.clear(field('on_end_send value'));
    await user.keyboard('7');
    expect(selectedItem().on_end_send).toBe(7);

    // A removed row's ✕ hands the focus on within its list.
    button('Remove time trigger 2').focus();
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(button('Remove time trigger 1'));
    expect(selectedItem().time_triggers).toStrictEqual([{ elapsed_ms: 3, send: 2 }]);
    await user.keyboard(' ');
    expect(document.activeElement).toBe(button('+ add time_triggers'));
    button('Remove serial trigger 1').focus();
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(button('+ add serial_triggers'));

    api.confirmDialog.mockResolvedValue(false);
    button('Delete item').focus();
    await user.keyboard('{Enter}');
    await settle();
    expect(api.confirmDialog).toHaveBeenCalledOnce();
  });
});
