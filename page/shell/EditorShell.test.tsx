import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { EditorShell } from './EditorShell';
import { edition, editionLabels } from '../model/edition';
import { SummaryStrip } from './SummaryStrip';
import type { PlaylistFile } from '../model/types';
import type { EditorShellProps } from './useEditorShell';
import { settle } from '../testing/settle';

vi.mock('../bridge/client');
const api = vi.mocked(client);

const user = userEvent.setup();

const playlist = (playStart = 'a'): PlaylistFile => ({
  play_start: playStart,
  media_path: '.',
  playlist: [{ type: 'video', id: 'a', file: 'videos/a.mp4', serial_triggers: [], time_triggers: [] }],
});

const WRITTEN = 'digest of the written file';

beforeEach(() => {
  api.onCloseRequested.mockResolvedValue(() => {});
  api.savePlaylistIfUnchanged.mockResolvedValue({ digest: WRITTEN });
  api.keepUnsavedCopy.mockResolvedValue(null);
  api.discardUnsavedCopy.mockResolvedValue(null);
  api.showMessage.mockResolvedValue('Ok');
  api.getAppVersion.mockResolvedValue('0.1.0');
  api.closeWindow.mockResolvedValue(null);
  api.mediaUrl.mockImplementation((root, relative) => `asset://localhost/${encodeURIComponent(`${root}/${relative}`)}`);
});

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

function renderEditor(overrides: Partial<EditorShellProps> = {}) {
  const props: EditorShellProps = {
    playRoot: '/shows/one',
    scan: { videos: [{ name: 'a.mp4', relative_path: 'videos/a.mp4' }], images: [] },
    playlist: playlist(),
    diskDigest: null,
    recentPlayRoots: ['/shows/one', '/shows/two', '/shows/one/'],
    onOpenPlayRoot: vi.fn(),
    onOpenRecentPath: vi.fn().mockResolvedValue(undefined),
    ...overrides,
  };
  return { ...render(<EditorShell {...props} />), props };
}

const label = (name: string) => screen.getByRole('button', { name });
const openMenuEntries = () =>
  [...document.querySelectorAll('.menu-bar__dropdown > *')].map((entry) => [
    entry.className,
    entry.textContent,
    entry.getAttribute('title'),
    entry.hasAttribute('disabled'),
  ]);

describe('layout', () => {
  it('holds the menu bar, the strip and the three columns in order', () => {
    renderEditor();
    const shell = document.querySelector('.editor-shell')!;
    expect([...shell.children].map((child) => child.className)).toEqual([
      'menu-bar',
      'summary-strip',
      'editor-shell__panels',
    ]);
    expect([...shell.querySelector('.editor-shell__panels')!.children].map((child) => child.className)).toEqual([
      'editor-shell__library',
      'editor-shell__canvas',
      'editor-shell__inspector',
    ]);
    expect(
      [...document.querySelectorAll('.menu-bar__item > .menu-bar__label')].map((entry) => entry.textContent),
    ).toEqual(['File', 'View', 'Help']);
  });
});

describe('summary strip', () => {
  it.each([
    ['a stored start', 'menu.png', false, 'start:menu.png'],
    ['no start', '', false, 'start:(not set)'],
  ])('shows %s', (_case, playStart, unsaved, text) => {
    render(<SummaryStrip playStart={playStart} unsaved={unsaved} />);
    expect(document.querySelector('.summary-strip')!.textContent).toBe(`${text}${editionLabels[edition]}`);
    expect(document.querySelector('.summary-strip__dirty')).toBeNull();
  });

  it('shows the unsaved mark with its tooltip and the edition label on the right', () => {
    render(<SummaryStrip playStart="a" unsaved />);
    const right = document.querySelector('.summary-strip__right')!;
    const mark = right.querySelector('.summary-strip__dirty')!;
    expect([mark.textContent, mark.getAttribute('title')]).toEqual(['● unsaved', 'Unsaved changes']);
    expect(right.querySelector('.summary-strip__tier')!.textContent).toBe(editionLabels[edition]);
  });
});

describe('menu bar', () => {
  it('lists the File entries with the recent play-roots other than the open one, by text', async () => {
    renderEditor();
    await user.click(label('File'));
    expect(openMenuEntries()).toEqual([
      ['menu-bar__dropdown-item', 'Open play-root…', null, false],
      ['menu-bar__dropdown-item', 'Save', null, false],
      ['menu-bar__dropdown-header', 'Recent play-roots', null, false],
      ['menu-bar__dropdown-item', '/shows/two', '/shows/two', false],
      ['menu-bar__dropdown-item', '/shows/one/', '/shows/one/', false],
      ['menu-bar__dropdown-item', 'Exit', null, false],
    ]);
  });

  it('offers the disabled "No recent play-roots" when nothing else is left', async () => {
    renderEditor({ recentPlayRoots: ['/shows/one'] });
    await user.click(label('File'));
    expect(openMenuEntries()[3]).toEqual(['menu-bar__dropdown-item', 'No recent play-roots', null, true]);
  });

  it('opens one menu at a time, toggles on its label and closes on a press outside the bar only', async () => {
    renderEditor();
    await user.click(label('File'));
    expect(label('File').className).toBe('menu-bar__label menu-bar__label--active');
    await user.click(label('Help'));
    expect(document.querySelectorAll('.menu-bar__dropdown')).toHaveLength(1);
    expect(label('File').className).toBe('menu-bar__label');
    expect(openMenuEntries().map((entry) => entry[1])).toEqual(['About']);
    await user.click(label('Help'));
    expect(document.querySelector('.menu-bar__dropdown')).toBeNull();

    await user.click(label('View'));
    fireEvent.mouseDown(document.querySelector('.menu-bar')!);
    expect(openMenuEntries().map((entry) => entry[1])).toEqual([
      'Zoom to fit',
      'Rehearse from start',
      'Rehearse from selected item',
    ]);
    fireEvent.mouseDown(document.querySelector('.library-panel')!);
    expect(document.querySelector('.menu-bar__dropdown')).toBeNull();
  });

  it('offers a rehearsal from the start item and from the selected one, saying why not when not', async () => {
    renderEditor({ playlist: playlist('') });
    await user.click(label('View'));
    expect(openMenuEntries().slice(1)).toEqual([
      ['menu-bar__dropdown-item', 'Rehearse from start', 'No start item', true],
      ['menu-bar__dropdown-item', 'Rehearse from selected item', 'Select an item first', true],
    ]);
    cleanup();
    renderEditor();
    await user.click(label('View'));
    expect(openMenuEntries()[1]).toEqual(['menu-bar__dropdown-item', 'Rehearse from start', null, false]);
  });

  it("shows the rehearsal in the inspector's place, out of the library's reach, until Stop", async () => {
    // The video waits for its route.
    api.getMediaRoute.mockReturnValue(new Promise(() => {}));
    renderEditor();
    await user.click(label('View'));
    await user.click(screen.getByRole('menuitem', { name: 'Rehearse from start' }));
    expect(document.querySelector('.inspector-panel')).toBeNull();
    expect(document.querySelector('.editor-shell__inspector .rehearsal-panel__item')!.textContent).toBe('a');
    expect(document.querySelector('.editor-shell__library')!.hasAttribute('inert')).toBe(true);
    // Saving works as always.
    await user.click(label('File'));
    await user.click(screen.getByRole('menuitem', { name: 'Save' }));
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledTimes(1);

    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(document.querySelector('.rehearsal-panel')).toBeNull();
    expect(document.querySelector('.editor-shell__library')!.hasAttribute('inert')).toBe(false);
    expect(document.querySelector('.inspector-panel .inspector-readonly')!.textContent).toBe('a');
  });

  it('has no keyboard shortcuts', async () => {
    renderEditor();
    await user.keyboard('{Control>}s{/Control}{Alt>}f{/Alt}');
    expect(document.querySelector('.menu-bar__dropdown')).toBeNull();
    expect(api.savePlaylistIfUnchanged).not.toHaveBeenCalled();
  });

  it('closes the menu before running an entry', async () => {
    renderEditor();
    let openWhileAsked: boolean | null = null;
    api.getAppVersion.mockImplementation(async () => {
      openWhileAsked = document.querySelector('.menu-bar__dropdown') !== null;
      return '0.1.0';
    });
    await user.click(label('Help'));
    await user.click(screen.getByRole('menuitem', { name: 'About' }));
    await settle();
    expect(openWhileAsked).toBe(false);
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith('Narvi Author 0.1.0', { title: 'About Narvi Author' });
  });

  it.each([
    ['Exit asks the window to close', 'File', 'Exit', () => expect(api.closeWindow).toHaveBeenCalledTimes(1)],
    [
      'a recent entry opens that play-root',
      'File',
      '/shows/two',
      (props: EditorShellProps) => expect(props.onOpenRecentPath).toHaveBeenCalledWith('/shows/two'),
    ],
    [
      'Open play-root… brings the picker back',
      'File',
      'Open play-root…',
      (props: EditorShellProps) => expect(props.onOpenPlayRoot).toHaveBeenCalledTimes(1),
    ],
  ])('%s', async (_case, menu, entry, check) => {
    const { props } = renderEditor();
    await user.click(label(menu));
    await user.click(screen.getByRole('menuitem', { name: entry }));
    await settle();
    check(props);
  });
});

describe('failures', () => {
  it('tells a failed File › Exit in an error dialog and stays', async () => {
    api.closeWindow.mockRejectedValue('the window is gone');
    renderEditor();
    await user.click(label('File'));
    await user.click(screen.getByRole('menuitem', { name: 'Exit' }));
    await settle();
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith('the window is gone', {
      title: 'Exit failed',
      kind: 'error',
    });
    expect(document.querySelector('.editor-shell')).not.toBeNull();
  });

  it('takes no edit in the panels while the close listener is not in place; the menu stays usable', async () => {
    let register!: (value: () => void) => void;
    api.onCloseRequested
      .mockRejectedValueOnce('listener refused')
      .mockImplementation(() => new Promise<() => void>((resolve) => (register = resolve)));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      renderEditor();
      await act(async () => {});
      const panels = document.querySelector('.editor-shell__panels')!;
      expect(panels.hasAttribute('inert')).toBe(true);
      expect(document.querySelector('.editor-shell')!.hasAttribute('inert')).toBe(false);
      expect(api.showMessage).toHaveBeenCalledExactlyOnceWith('listener refused', {
        title: 'Guarding unsaved changes failed',
        kind: 'error',
      });
      await act(async () => vi.runOnlyPendingTimers());
      await act(async () => register(() => {}));
      expect(panels.hasAttribute('inert')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('opening a recent play-root', () => {
  it('makes the editor inert until the attempt ends', async () => {
    let finish!: () => void;
    const onOpenRecentPath = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderEditor({ onOpenRecentPath });
    await user.click(label('File'));
    await user.click(screen.getByRole('menuitem', { name: '/shows/two' }));
    await settle();
    const shell = document.querySelector('.editor-shell')!;
    expect(shell.hasAttribute('inert')).toBe(true);
    expect(document.querySelector('.editor-shell__busy')).not.toBeNull();
    await act(async () => finish());
    expect(shell.hasAttribute('inert')).toBe(false);
    expect(document.querySelector('.editor-shell__busy')).toBeNull();
  });
});

describe('save feedback', () => {
  it('shows "Saved" after a save', async () => {
    renderEditor();
    await user.click(label('File'));
    await user.click(screen.getByRole('menuitem', { name: 'Save' }));
    await settle();
    expect(screen.getByRole('status').className).toBe('editor-shell__toast');
    expect(screen.getByRole('status').textContent).toBe('Saved');
  });

  it.each<[string, unknown, string, string[]]>([
    [
      'a list',
      ['First problem.', 'Second problem.'],
      "Can't save — 2 blocking issue(s)",
      ['First problem.', 'Second problem.'],
    ],
    ['one text', 'Disk full.', "Can't save — 1 blocking issue(s)", ['Disk full.']],
  ])('shows a refusal with %s in the overlay until "OK"', async (_case, error, heading, messages) => {
    api.savePlaylistIfUnchanged.mockRejectedValue(error);
    renderEditor();
    await user.click(label('File'));
    await user.click(screen.getByRole('menuitem', { name: 'Save' }));
    await settle();
    const card = screen.getByRole('alert');
    expect(card.parentElement!.className).toBe('editor-shell__error-overlay');
    expect(card.className).toBe('editor-shell__error-card');
    expect(within(card).getByText(heading).tagName).toBe('STRONG');
    expect(
      within(card)
        .getAllByRole('listitem')
        .map((entry) => entry.textContent),
    ).toEqual(messages);
    expect(screen.queryByRole('status')).toBeNull();
    await user.click(within(card).getByRole('button', { name: 'OK' }));
    expect(document.querySelector('.editor-shell__error-overlay')).toBeNull();
  });
});
