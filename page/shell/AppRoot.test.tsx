import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { AppRoot } from './AppRoot';
import * as client from '../bridge/client';
import type { LoadedPlaylist } from '../bridge/client';
import { deferred } from '../testing/deferred';
import { edition, editionLabels } from '../model/edition';
import type { PlaylistFile, ScanResult, ValidationResult } from '../model/types';
import { settle } from '../testing/settle';

vi.mock('../bridge/client');
const api = vi.mocked(client);
// The spinners turn at each frame of their own (tested with them): here only the hand-over's
// frames are counted and painted.
vi.mock('../editor/media/Spinner', async () => {
  const { createElement } = await import('react');
  return {
    TURN_MS: 800,
    Spinner: ({ className }: { className: string }) => createElement('div', { className, 'aria-hidden': 'true' }),
  };
});

// --- Fixtures ---------------------------------------------------------------------------------

// The image's name is the play-root's path, so the library shows which play-root is open.
const scanOf = (path: string): ScanResult => ({
  videos: [{ name: 'a.mp4', relative_path: 'videos/a.mp4' }],
  images: [{ name: path, relative_path: `images/${path.length}.png` }],
});
const playlistOf = (path: string): PlaylistFile => ({
  play_start: 'a',
  media_path: '.',
  playlist: [
    { type: 'video', id: 'a', file: 'videos/a.mp4', serial_triggers: [], time_triggers: [] },
    { type: 'video', id: 'b', file: `videos/missing-${path.length}.mp4`, serial_triggers: [], time_triggers: [] },
  ],
});
const loadedOf = (path: string): LoadedPlaylist => ({ playlist: playlistOf(path), digest: null });
const valid: ValidationResult = { valid: true, error: null, video_count: 1, image_count: 1 };
const invalid = (error?: string | null): ValidationResult => ({ valid: false, error, video_count: 0, image_count: 1 });

// Animation frames run only when a test paints one, so the hand-over can be walked frame by frame.
const frames = new Map<number, FrameRequestCallback>();
let lastFrameId = 0;

beforeEach(() => {
  frames.clear();
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(++lastFrameId, callback);
    return lastFrameId;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));

  api.getLastPlayRoot.mockResolvedValue(null);
  api.getRecentPlayRoots.mockResolvedValue([]);
  api.setWindowTitle.mockResolvedValue(null);
  api.pickPlayRootFolder.mockResolvedValue('/shows/one');
  api.validatePlayRoot.mockResolvedValue(valid);
  api.scanPlayRoot.mockImplementation(async (path) => scanOf(path));
  api.setLastPlayRoot.mockResolvedValue(null);
  api.registerPlayRootAssetScope.mockResolvedValue(null);
  api.readUnsavedCopy.mockResolvedValue(null);
  api.loadPlaylistWithDigest.mockImplementation(async (path) => loadedOf(path));
  api.closeWindow.mockResolvedValue(null);
  api.showMessage.mockResolvedValue('Ok');
  api.onCloseRequested.mockResolvedValue(() => {});
});

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
  vi.unstubAllGlobals();
});

// --- User actions ----------------------------------------------------------------------------

const user = userEvent.setup();

/** Lets every pending promise reaction and the renders it causes run. */
async function startApp() {
  const view = render(<AppRoot />);
  await settle();
  return view;
}

const chooseButton = () => screen.getByRole('button', { name: /^(Choose play-root folder…|Opening…)$/ });
const openLastButton = () => screen.getByRole('button', { name: 'Open' });
const exitButton = () => screen.getByRole('button', { name: 'Exit' });

async function chooseFolder(): Promise<void> {
  await user.click(chooseButton());
}

function paintFrame(): void {
  const due = [...frames.values()];
  frames.clear();
  act(() => due.forEach((callback) => callback(performance.now())));
}

async function finishHandOver(): Promise<void> {
  await settle();
  paintFrame();
  paintFrame();
}

async function openPlayRootFromPicker(): Promise<void> {
  await chooseFolder();
  await finishHandOver();
}

function openedPath(): string | null {
  if (!document.querySelector('.editor-shell')) return null;
  const images = document.querySelectorAll('.library-panel__section')[1];
  return images?.querySelector('.library-panel__item-name')?.textContent ?? null;
}

async function fileMenuEntry(name: string): Promise<HTMLElement> {
  await user.click(screen.getByRole('button', { name: 'File' }));
  return screen.getByRole('menuitem', { name });
}

async function openRecent(path: string): Promise<void> {
  await user.click(await fileMenuEntry(path));
}

async function backToPicker(): Promise<void> {
  await user.click(await fileMenuEntry('Open play-root…'));
  await settle();
}

async function fileMenuRecent(): Promise<string[]> {
  await user.click(screen.getByRole('button', { name: 'File' }));
  const entries = screen.getAllByRole('menuitem').map((entry) => entry.textContent ?? '');
  await user.click(screen.getByRole('button', { name: 'File' }));
  return entries.slice(2, -1);
}

function callOrder(...mocks: Mock[]): number[] {
  return mocks.map((mock) => mock.mock.invocationCallOrder[0] ?? Number.NaN);
}

const isLoading = () => screen.queryByText('Loading playlist…') !== null;
const isOnPicker = () => document.querySelector('.play-root-picker') !== null;

// --- Tests -----------------------------------------------------------------------------------

describe('start-up', () => {
  it('sets the title and asks for the last and recent play-roots together', async () => {
    const last = deferred<string | null>();
    const recent = deferred<string[]>();
    api.getLastPlayRoot.mockReturnValue(last.promise);
    api.getRecentPlayRoots.mockReturnValue(recent.promise);
    render(<AppRoot />);
    expect(api.setWindowTitle).toHaveBeenCalledExactlyOnceWith(`Narvi Author — ${editionLabels[edition]}`);
    expect(api.getLastPlayRoot).toHaveBeenCalledTimes(1);
    expect(api.getRecentPlayRoots).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('heading', { level: 1 })).toHaveProperty(
      'textContent',
      `Narvi Author ${editionLabels[edition]}`,
    );
    recent.resolve([]);
    last.resolve('/shows/last');
    await settle();
    expect(screen.getByText('/shows/last')).toBeTruthy();
  });

  it('starts on the picker card with its texts and styling hooks', async () => {
    await startApp();
    const card = document.querySelector<HTMLElement>('.play-root-picker > .play-root-picker__card')!;
    expect(within(card).getByText(editionLabels[edition]).className).toBe('play-root-picker__tier-badge');
    const subtitle = card.querySelector('.play-root-picker__subtitle')!;
    expect(subtitle.textContent).toBe(
      'Open a play-root folder containing videos/ and images/ subfolders, each with at least one file.',
    );
    expect([...subtitle.querySelectorAll('code')].map((code) => code.textContent)).toEqual(['videos/', 'images/']);
    expect(chooseButton().className).toBe('play-root-picker__choose-btn');
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
    expect(exitButton().className).toBe('play-root-picker__exit-btn');
  });

  it.each([
    ['rejects', () => Promise.reject('no window')],
    [
      'throws',
      () => {
        throw new Error('no window');
      },
    ],
  ])('carries on when setting the title %s', async (_how, failure) => {
    api.setWindowTitle.mockImplementation(failure as () => Promise<null>);
    await startApp();
    expect(chooseButton()).toHaveProperty('disabled', false);
  });

  it.each<[string, () => Promise<string | null>]>([
    ['no last play-root', () => Promise.resolve(null)],
    ['an empty last play-root', () => Promise.resolve('')],
    ['a failed query', () => Promise.reject('settings unreadable')],
  ])('shows no "Last used" row for %s', async (_case, answer) => {
    api.getLastPlayRoot.mockImplementation(answer);
    await startApp();
    expect(screen.queryByText('Last used')).toBeNull();
    expect(document.querySelector('.play-root-picker__last')).toBeNull();
  });

  it('shows the last play-root with an Open button', async () => {
    api.getLastPlayRoot.mockResolvedValue('/shows/last');
    await startApp();
    const row = document.querySelector<HTMLElement>('.play-root-picker__last')!;
    expect(within(row).getByText('Last used').className).toBe('play-root-picker__last-label');
    expect(within(row).getByText('/shows/last').className).toBe('play-root-picker__last-path');
    expect(within(row).getByRole('button', { name: 'Open' }).className).toBe('play-root-picker__secondary-btn');
  });
});

describe('picker', () => {
  it('validates, scans, remembers, grants access and loads, each step after the one before', async () => {
    const steps = [
      [api.validatePlayRoot, deferred<ValidationResult>(), valid],
      [api.scanPlayRoot, deferred<ScanResult>(), scanOf('/shows/one')],
      [api.setLastPlayRoot, deferred<null>(), null],
      [api.registerPlayRootAssetScope, deferred<null>(), null],
      [api.loadPlaylistWithDigest, deferred<LoadedPlaylist>(), loadedOf('/shows/one')],
    ] as const;
    for (const [mock, step] of steps) (mock as Mock).mockReturnValue(step.promise);
    await startApp();
    await chooseFolder();
    for (const [index, [mock, step, answer]] of steps.entries()) {
      expect(mock).toHaveBeenCalledTimes(1);
      const next = steps[index + 1];
      if (next) expect(next[0]).not.toHaveBeenCalled();
      (step.resolve as (value: unknown) => void)(answer);
      await settle();
    }
    expect(api.validatePlayRoot).toHaveBeenCalledWith('/shows/one');
    expect(api.scanPlayRoot).toHaveBeenCalledWith('/shows/one');
    expect(api.setLastPlayRoot).toHaveBeenCalledWith('/shows/one');
    expect(api.registerPlayRootAssetScope).toHaveBeenCalledWith('/shows/one');
    expect(api.loadPlaylistWithDigest).toHaveBeenCalledWith('/shows/one');
    expect(isLoading()).toBe(true);
  });

  it('is busy from validation until the playlist starts loading', async () => {
    api.getLastPlayRoot.mockResolvedValue('/shows/last');
    const validation = deferred<ValidationResult>();
    api.validatePlayRoot.mockReturnValue(validation.promise);
    api.loadPlaylistWithDigest.mockReturnValue(new Promise(() => {}));
    await startApp();
    await chooseFolder();
    expect(chooseButton().textContent).toBe('Opening…');
    expect([openLastButton(), chooseButton(), exitButton()].map((button) => button.hasAttribute('disabled'))).toEqual([
      true,
      true,
      true,
    ]);
    validation.resolve(valid);
    await settle();
    expect(api.loadPlaylistWithDigest).toHaveBeenCalled();
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
    expect([openLastButton(), chooseButton(), exitButton()].some((button) => button.hasAttribute('disabled'))).toBe(
      false,
    );
  });

  it.each([
    ['the backend text', 'Not a play-root — expected files', 'Not a play-root — expected files'],
    ['the fallback when the text is null', null, "This folder doesn't look like a valid play-root."],
    ['the fallback when the text is absent', undefined, "This folder doesn't look like a valid play-root."],
  ])('shows %s for a refused folder and clears it with OK', async (_case, error, shown) => {
    api.validatePlayRoot.mockResolvedValue(invalid(error));
    await startApp();
    await chooseFolder();
    const box = screen.getByRole('alert');
    expect(box.className).toBe('play-root-picker__error');
    expect(within(box).getByText("Can't open this folder").tagName).toBe('STRONG');
    expect(within(box).getByText(shown).tagName).toBe('P');
    expect(api.scanPlayRoot).not.toHaveBeenCalled();
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
    await user.click(within(box).getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows no error box for an empty error text', async () => {
    api.validatePlayRoot.mockResolvedValue(invalid(''));
    await startApp();
    await chooseFolder();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(api.scanPlayRoot).not.toHaveBeenCalled();
    expect(chooseButton().hasAttribute('disabled')).toBe(false);
  });

  it('clears the error box when the next attempt starts', async () => {
    api.validatePlayRoot.mockResolvedValueOnce(invalid('Nope')).mockReturnValueOnce(new Promise(() => {}));
    await startApp();
    await chooseFolder();
    expect(screen.getByRole('alert')).toBeTruthy();
    await chooseFolder();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(chooseButton().textContent).toBe('Opening…');
  });

  it.each([
    ['validation', api.validatePlayRoot, [api.scanPlayRoot, api.setLastPlayRoot]],
    ['the scan', api.scanPlayRoot, [api.setLastPlayRoot, api.registerPlayRootAssetScope]],
    ['remembering the play-root', api.setLastPlayRoot, [api.registerPlayRootAssetScope, api.loadPlaylistWithDigest]],
    ['granting media access', api.registerPlayRootAssetScope, [api.loadPlaylistWithDigest]],
  ])('stops quietly when %s fails', async (_step, failing, skipped) => {
    (failing as Mock).mockRejectedValue('disk on fire');
    await startApp();
    await chooseFolder();
    await settle();
    for (const mock of skipped) expect(mock).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
    expect(chooseButton().hasAttribute('disabled')).toBe(false);
  });

  it.each<[string, () => Promise<string | null>]>([
    ['cancelled', () => Promise.resolve(null)],
    ['answering an empty path', () => Promise.resolve('')],
    ['failing', () => Promise.reject('no dialog')],
  ])('does nothing when the folder dialog ends %s', async (_case, answer) => {
    api.pickPlayRootFolder.mockImplementation(answer);
    await startApp();
    await chooseFolder();
    await settle();
    expect(api.validatePlayRoot).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
  });

  it('is not busy while the folder dialog is open', async () => {
    api.pickPlayRootFolder.mockReturnValue(new Promise(() => {}));
    await startApp();
    await chooseFolder();
    expect(chooseButton().textContent).toBe('Choose play-root folder…');
    expect(exitButton().hasAttribute('disabled')).toBe(false);
  });

  it('opens the last used play-root', async () => {
    api.getLastPlayRoot.mockResolvedValue('/shows/last');
    await startApp();
    await user.click(openLastButton());
    await finishHandOver();
    expect(api.pickPlayRootFolder).not.toHaveBeenCalled();
    expect(api.validatePlayRoot).toHaveBeenCalledWith('/shows/last');
    expect(openedPath()).toBe('/shows/last');
  });

  it('asks the window to close on Exit', async () => {
    await startApp();
    await user.click(exitButton());
    expect(api.closeWindow).toHaveBeenCalledTimes(1);
  });
});

describe('hand-over', () => {
  it('shows the loading screen for two frames, then the opened play-root with a fresh recent list', async () => {
    api.getRecentPlayRoots.mockResolvedValueOnce(['/shows/old']).mockResolvedValueOnce(['/shows/one', '/shows/old']);
    await startApp();
    await chooseFolder();
    await settle();
    expect(isLoading()).toBe(true);
    expect(document.querySelector('.loading-screen__spinner')).not.toBeNull();
    expect(screen.getByText('Loading playlist…').className).toBe('loading-screen__text');
    paintFrame();
    expect(isLoading()).toBe(true);
    paintFrame();
    expect(isLoading()).toBe(false);
    expect(openedPath()).toBe('/shows/one');
    expect(api.getRecentPlayRoots).toHaveBeenCalledTimes(2);
    expect(await fileMenuRecent()).toEqual(['/shows/old']);
  });

  it('keeps the previous recent list when re-reading it fails', async () => {
    api.getRecentPlayRoots.mockResolvedValueOnce(['/shows/old']).mockRejectedValueOnce('settings unreadable');
    await startApp();
    await openPlayRootFromPicker();
    expect(await fileMenuRecent()).toEqual(['/shows/old']);
  });

  it('stays on the picker and tells in its error box why the playlist cannot be read', async () => {
    api.loadPlaylistWithDigest.mockRejectedValue('unexpected character `<` at line 3 column 1');
    await startApp();
    await chooseFolder();
    await settle();
    expect(isLoading()).toBe(false);
    expect(isOnPicker()).toBe(true);
    const box = screen.getByRole('alert');
    expect(within(box).getByText("Can't open this folder").tagName).toBe('STRONG');
    expect(box.querySelector('p')?.textContent).toBe(
      "playlist.nvl can't be read: unexpected character `<` at line 3 column 1",
    );
    expect(chooseButton().hasAttribute('disabled')).toBe(false);
    expect(api.getRecentPlayRoots).toHaveBeenCalledTimes(1);
    expect(frames.size).toBe(0);
    await user.click(within(box).getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves untold a failed load that a later attempt overtook', async () => {
    const slow = deferred<LoadedPlaylist>();
    api.loadPlaylistWithDigest.mockReturnValueOnce(slow.promise).mockReturnValueOnce(new Promise(() => {}));
    api.pickPlayRootFolder.mockResolvedValueOnce('/shows/one').mockResolvedValueOnce('/shows/two');
    await startApp();
    await chooseFolder();
    await chooseFolder();
    slow.reject('stream did not contain valid UTF-8');
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(isOnPicker()).toBe(true);
  });

  it('starts over when a newer play-root arrives before the second frame', async () => {
    const first = deferred<LoadedPlaylist>();
    const second = deferred<LoadedPlaylist>();
    api.loadPlaylistWithDigest.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    api.pickPlayRootFolder.mockResolvedValueOnce('/shows/one').mockResolvedValueOnce('/shows/two');
    await startApp();
    await chooseFolder();
    await chooseFolder();
    first.resolve(loadedOf('/shows/one'));
    await settle();
    paintFrame();
    second.resolve(loadedOf('/shows/two'));
    await settle();
    paintFrame();
    expect(isLoading()).toBe(true);
    paintFrame();
    expect(openedPath()).toBe('/shows/two');
    expect(frames.size).toBe(0);
  });

  it('drops a load that an editor overtook, so the editor and its edits stay', async () => {
    const slow = deferred<LoadedPlaylist>();
    api.loadPlaylistWithDigest.mockReturnValueOnce(slow.promise);
    api.pickPlayRootFolder.mockResolvedValueOnce('/shows/one').mockResolvedValueOnce('/shows/two');
    await startApp();
    await chooseFolder();
    await openPlayRootFromPicker();
    expect(openedPath()).toBe('/shows/two');
    slow.resolve(loadedOf('/shows/one'));
    await settle();
    expect(isLoading()).toBe(false);
    // The editor's canvas asks for frames of its own; painting them must not hand anything over.
    paintFrame();
    paintFrame();
    expect(isLoading()).toBe(false);
    expect(openedPath()).toBe('/shows/two');
    expect(api.getRecentPlayRoots).toHaveBeenCalledTimes(2);
  });

  it('cancels its frames when the app goes away', async () => {
    const view = await startApp();
    await chooseFolder();
    await settle();
    paintFrame();
    expect(frames.size).toBe(1);
    view.unmount();
    expect(frames.size).toBe(0);
  });
});

describe('opened play-root', () => {
  it('shows the editor and goes back to the picker, whose "Last used" row is not refreshed', async () => {
    api.getLastPlayRoot.mockResolvedValue('/shows/last');
    await startApp();
    await openPlayRootFromPicker();
    expect(document.querySelector('.summary-strip__value')?.textContent).toBe('a');
    expect([...document.querySelectorAll('.library-panel__count')].map((count) => count.textContent)).toEqual([
      '1',
      '1',
    ]);
    await backToPicker();
    expect(isOnPicker()).toBe(true);
    expect(screen.getByText('/shows/last')).toBeTruthy();
    expect(api.getLastPlayRoot).toHaveBeenCalledTimes(1);
  });

  it('opens a recent play-root: validate, scan, remember, grant access, load, hand over', async () => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    await startApp();
    await openPlayRootFromPicker();
    vi.clearAllMocks();
    await openRecent('/shows/two');
    await settle();
    const { validatePlayRoot, scanPlayRoot, setLastPlayRoot, registerPlayRootAssetScope, loadPlaylistWithDigest } = api;
    const order = callOrder(
      validatePlayRoot,
      scanPlayRoot,
      setLastPlayRoot,
      registerPlayRootAssetScope,
      loadPlaylistWithDigest,
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(loadPlaylistWithDigest).toHaveBeenCalledWith('/shows/two');
    expect(isLoading()).toBe(true);
    paintFrame();
    paintFrame();
    expect(openedPath()).toBe('/shows/two');
  });

  it.each([
    ['the backend text', 'Not a play-root', 'Not a play-root'],
    ['the fallback for null', null, "This folder doesn't look like a valid play-root."],
    ['the fallback when absent', undefined, "This folder doesn't look like a valid play-root."],
    ['an empty text unchanged', '', ''],
  ])('reports a refused recent play-root with %s and stays', async (_case, error, text) => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    await startApp();
    await openPlayRootFromPicker();
    api.validatePlayRoot.mockResolvedValue(invalid(error));
    await openRecent('/shows/two');
    await settle();
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(text, { title: "Can't open play-root", kind: 'error' });
    expect(api.scanPlayRoot).toHaveBeenCalledTimes(1);
    expect(openedPath()).toBe('/shows/one');
  });

  it('tells in an error dialog when the refusal itself cannot be shown, and stays', async () => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    await startApp();
    await openPlayRootFromPicker();
    api.validatePlayRoot.mockResolvedValue(invalid('Not a play-root'));
    api.showMessage.mockRejectedValueOnce('no dialog').mockResolvedValue('Ok');
    await openRecent('/shows/two');
    await settle();
    expect(api.showMessage.mock.calls).toEqual([
      ['Not a play-root', { title: "Can't open play-root", kind: 'error' }],
      ['no dialog', { title: 'Open recent play-root failed', kind: 'error' }],
    ]);
    expect(openedPath()).toBe('/shows/one');
  });

  it.each([
    ['the scan', api.scanPlayRoot],
    ['remembering the play-root', api.setLastPlayRoot],
    ['granting media access', api.registerPlayRootAssetScope],
  ])('stays on the open play-root when %s fails for a recent one', async (_step, failing) => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    await startApp();
    await openPlayRootFromPicker();
    (failing as Mock).mockRejectedValue('disk on fire');
    await openRecent('/shows/two');
    await settle();
    expect(api.showMessage).not.toHaveBeenCalled();
    expect(isLoading()).toBe(false);
    expect(openedPath()).toBe('/shows/one');
  });

  it("tells in the error dialog why a recent play-root's playlist cannot be read, and keeps the document", async () => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    await startApp();
    await openPlayRootFromPicker();
    api.loadPlaylistWithDigest.mockRejectedValue('missing field `type`');
    await openRecent('/shows/two');
    await settle();
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith("playlist.nvl can't be read: missing field `type`", {
      title: "Can't open play-root",
      kind: 'error',
    });
    expect(isLoading()).toBe(false);
    expect(openedPath()).toBe('/shows/one');
    expect(document.querySelector('.summary-strip__value')?.textContent).toBe('a');
  });
});

describe('kept unsaved changes', () => {
  it('a recent play-root with kept changes asks first; Restore opens them marked unsaved, saved over the file they began from', async () => {
    api.getRecentPlayRoots.mockResolvedValue(['/shows/two']);
    api.savePlaylistIfUnchanged.mockResolvedValue({ digest: 'written' });
    api.discardUnsavedCopy.mockResolvedValue(null);
    await startApp();
    await openPlayRootFromPicker();
    expect(screen.queryByText('● unsaved')).toBeNull();
    const kept = { ...playlistOf('/shows/two'), play_start: 'b' };
    api.readUnsavedCopy.mockImplementation(async (path) =>
      path === '/shows/two' ? { time: 0, digest: 'began', changedOnDisk: true, document: kept } : null,
    );
    api.showMessage.mockResolvedValue('Restore');
    await openRecent('/shows/two');
    await finishHandOver();
    expect(api.showMessage).toHaveBeenCalledExactlyOnceWith(
      expect.stringContaining('playlist.nvl has been changed on disk'),
      expect.objectContaining({ title: 'Restore unsaved changes?' }),
    );
    expect(api.loadPlaylistWithDigest).not.toHaveBeenCalledWith('/shows/two');
    expect(openedPath()).toBe('/shows/two');
    expect(screen.getByText('● unsaved')).toBeTruthy();
    expect(document.querySelector('.summary-strip__value')?.textContent).toBe('b');

    await user.click(await fileMenuEntry('Save'));
    await settle();
    expect(api.savePlaylistIfUnchanged).toHaveBeenCalledWith('/shows/two', expect.anything(), edition, 'began', {
      discardUnsavedCopy: true,
    });
    expect(screen.queryByText('● unsaved')).toBeNull();
  });
});
