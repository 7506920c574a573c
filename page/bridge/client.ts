// The page's only way out: the backend's commands, the window, the message dialogs and the
// app version. Every function is one call with its arguments as given; results and errors come
// back exactly as the backend sent them (an error rejects the promise with the error value
// itself), with no retry and no time-out. Component tests mock this module and nothing else.

import { bridgeCall, onCloseRequested as onBridgeCloseRequested, type BridgeKind } from './bridge';
import { parseExact, parseExactInSlices, stringifyExact } from './exactJson';
import type { Edition } from '../model/edition';
import type { PlaylistFile, ScanResult, ValidationResult } from '../model/types';

/** The backend's command table, as the page knows it. */
export const commandNames = [
  'validate_play_root',
  'scan_play_root',
  'get_last_play_root',
  'set_last_play_root',
  'get_recent_play_roots',
  'register_play_root_asset_scope',
  'load_playlist_file',
  'save_playlist_file',
  'pick_play_root_folder',
  'pick_relink_file',
  'generate_video_thumbnail_macos',
  'generate_video_thumbnail_windows',
  'keep_unsaved_copy',
  'read_unsaved_copy',
  'discard_unsaved_copy',
] as const;

export type CommandName = (typeof commandNames)[number];

/** The backend's host services (window, message dialogs, app info), as the page knows them. */
export const hostServiceNames = [
  'window_set_title',
  'window_close',
  'window_destroy',
  'window_listen_close',
  'message',
  'app_version',
  'get_media_route',
] as const;

export type HostName = (typeof hostServiceNames)[number];

// Replies longer than this (a scan of tens of thousands of files, which also comes in pieces) are
// read in slices, so that the page goes on drawing frames while it takes them in; shorter ones
// are read in one go, which takes a few milliseconds at most.
const SLICED_REPLY_MIN = 256 * 1024;

async function call<T>(kind: BridgeKind, name: string, args: Record<string, unknown>): Promise<T> {
  // The exact writer and reader keep 64-bit integers digit for digit in both directions.
  const reply = await bridgeCall(kind, name, stringifyExact(args));
  const { json } = reply;
  const value =
    typeof json === 'string' && json.length < SLICED_REPLY_MIN ? parseExact(json) : await parseExactInSlices(json);
  if (!reply.ok) throw value;
  return value as T;
}

function command<T>(name: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>('command', name, args);
}

function host<T>(name: HostName, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>('host', name, args);
}

// --- Commands -------------------------------------------------------------------------------

/** A folder path, or null when the user cancels. */
export function pickPlayRootFolder(): Promise<string | null> {
  return command('pick_play_root_folder');
}

export function validatePlayRoot(path: string): Promise<ValidationResult> {
  return command('validate_play_root', { path });
}

export function scanPlayRoot(path: string): Promise<ScanResult> {
  return command('scan_play_root', { path });
}

export function getLastPlayRoot(): Promise<string | null> {
  return command('get_last_play_root');
}

export function setLastPlayRoot(path: string): Promise<null> {
  return command('set_last_play_root', { path });
}

export function getRecentPlayRoots(): Promise<string[]> {
  return command('get_recent_play_roots');
}

export function registerPlayRootAssetScope(path: string): Promise<null> {
  return command('register_play_root_asset_scope', { path });
}

export function loadPlaylistFile(playRoot: string): Promise<PlaylistFile> {
  return command('load_playlist_file', { playRoot });
}

/** Rejects with a list of texts when the backend refuses the playlist, or with one text. */
export function savePlaylistFile(playRoot: string, playlist: PlaylistFile, authoredWith: Edition): Promise<null> {
  return command('save_playlist_file', { playRoot, playlist, authoredWith });
}

/** A loaded playlist and the digest of the bytes it was read from (null: there was no file). */
export interface LoadedPlaylist {
  playlist: PlaylistFile;
  digest: string | null;
}

export function loadPlaylistWithDigest(playRoot: string): Promise<LoadedPlaylist> {
  return command('load_playlist_file', { playRoot, withDigest: true });
}

/** playlist.nvl no longer holds the bytes the editor expected; `digest` is what it holds now. */
export interface ChangedOnDisk {
  changedOnDisk: true;
  digest: string | null;
}

/**
 * Saves like `savePlaylistFile`, but only while playlist.nvl still holds the bytes whose digest
 * is `expectedDigest` (null: no file); the backend compares just before it writes. Resolves with
 * the digest of what it wrote; rejects with a `ChangedOnDisk`, a list of texts or one text.
 */
export function savePlaylistIfUnchanged(
  playRoot: string,
  playlist: PlaylistFile,
  authoredWith: Edition,
  expectedDigest: string | null,
): Promise<{ digest: string }> {
  return command('save_playlist_file', { playRoot, playlist, authoredWith, expectedDigest });
}

/** The copy of unsaved changes kept for a play-root. */
export interface UnsavedCopy {
  /** When it was kept, in milliseconds since 1970. */
  time: number;
  /** The digest of playlist.nvl when the editing began (null: there was no file). */
  digest: string | null;
  /** Whether playlist.nvl holds other bytes now. */
  changedOnDisk: boolean;
  document: PlaylistFile;
}

/** `document` is the document's exact JSON text; the backend keeps it as it is. */
export function keepUnsavedCopy(playRoot: string, digest: string | null, document: string): Promise<null> {
  return command('keep_unsaved_copy', { playRoot, digest, document });
}

/** Null when there is no copy; rejects with the text for the user when the copy cannot be read. */
export function readUnsavedCopy(playRoot: string): Promise<UnsavedCopy | null> {
  return command('read_unsaved_copy', { playRoot });
}

export function discardUnsavedCopy(playRoot: string): Promise<null> {
  return command('discard_unsaved_copy', { playRoot });
}

/** A play-root-relative path, or null when the user cancels. */
export function pickRelinkFile(playRoot: string, subfolder: 'videos' | 'images'): Promise<string | null> {
  return command('pick_relink_file', { playRoot, subfolder });
}

export function generateVideoThumbnailMacos(filePath: string): Promise<string | null> {
  return command('generate_video_thumbnail_macos', { filePath });
}

export function generateVideoThumbnailWindows(filePath: string): Promise<string | null> {
  return command('generate_video_thumbnail_windows', { filePath });
}

// --- Media ----------------------------------------------------------------------------------

/**
 * The URL under which the web view loads a play-root file. The joined path is encoded as one
 * URI component, its separators included, because the backend's media scheme decodes the whole
 * path back into one local path.
 */
export function mediaUrl(playRoot: string, relativePath: string): string {
  return `asset://localhost/${encodeURIComponent(`${playRoot}/${relativePath}`)}`;
}

/** Where the backend serves the play-root's media over loopback HTTP, for the app's page alone. */
export interface MediaRoute {
  /** "http://127.0.0.1:<port>/<secret>/". */
  base: string;
}

// Asked once: the route stays the same for as long as the app runs. A failed answer is not kept.
let mediaRoute: Promise<MediaRoute> | null = null;

/**
 * The media route, which a video needs: the web view's media player loads only http(s), blob and
 * file URLs, not the media scheme's.
 */
export function getMediaRoute(): Promise<MediaRoute> {
  if (!mediaRoute) {
    const asked = host<MediaRoute>('get_media_route');
    mediaRoute = asked;
    asked.catch(() => {
      if (mediaRoute === asked) mediaRoute = null;
    });
  }
  return mediaRoute;
}

/** The URL of a play-root file on the media route: the same path text that `mediaUrl` encodes. */
export function routedMediaUrl(base: string, playRoot: string, relativePath: string): string {
  return base + encodeURIComponent(`${playRoot}/${relativePath}`);
}

// --- Dialogs --------------------------------------------------------------------------------

export type MessageKind = 'error' | 'warning' | 'info';

export interface ChoiceLabels {
  yes: string;
  no: string;
  cancel: string;
}

/** Two buttons; `default` names the one that Return presses (the yes one unless told). */
export interface TwoChoiceLabels {
  yes: string;
  cancel: string;
  default?: 'yes' | 'cancel';
}

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: ChoiceLabels | TwoChoiceLabels;
}

/**
 * A modal message; resolves with "Ok" for a plain message, or with the pressed label (the
 * cancel label when the dialog is closed) when labels are given.
 */
export function showMessage(text: string, options: MessageOptions = {}): Promise<string> {
  const args: Record<string, unknown> = { text };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.buttons !== undefined) args.buttons = { ...options.buttons };
  return host('message', args);
}

/** OK/Cancel question; true only when OK was pressed (closing the dialog counts as Cancel). */
export async function confirmDialog(text: string): Promise<boolean> {
  return (await host<string>('message', { text, buttons: 'OkCancel' })) === 'Ok';
}

// --- Window and app info --------------------------------------------------------------------

export function setWindowTitle(title: string): Promise<null> {
  return host('window_set_title', { title });
}

/** Asks the window to close, exactly as its close control does (close listeners see it). */
export function closeWindow(): Promise<null> {
  return host('window_close');
}

/** Closes the window at once, without a close request. */
export function destroyWindow(): Promise<null> {
  return host('window_destroy');
}

export function getAppVersion(): Promise<string> {
  return host('app_version');
}

export interface CloseRequestEvent {
  preventDefault(): void;
}

export type CloseRequestListener = (event: CloseRequestEvent) => void | Promise<void>;

// Each registration gets its own entry, so one function registered twice is removed once per
// unregister call.
const closeListeners: { listener: CloseRequestListener }[] = [];
let hearingBridge = false;

async function handleCloseRequest(): Promise<void> {
  let prevented = false;
  const event: CloseRequestEvent = {
    preventDefault() {
      prevented = true;
    },
  };
  // A listener that fails leaves the window open: destroying it could throw away work that the
  // listener was meant to protect. The failure still surfaces as a rejected promise.
  await Promise.all(closeListeners.map(async ({ listener }) => listener(event)));
  if (!prevented) await destroyWindow();
}

/**
 * Registers a close-request listener. While at least one is registered the backend no longer
 * closes the window by itself: every listener is awaited, and the window is destroyed unless
 * one of them prevented default. Resolves with the function that unregisters this listener.
 */
export async function onCloseRequested(listener: CloseRequestListener): Promise<() => void> {
  if (!hearingBridge) {
    // Stays installed: should the backend still believe the page listens after the last
    // listener is gone, a close request then finds no listener and destroys the window.
    onBridgeCloseRequested(() => void handleCloseRequest());
    hearingBridge = true;
  }
  const entry = { listener };
  closeListeners.push(entry);
  let registered = true;
  const unregister = (): void => {
    if (!registered) return;
    registered = false;
    closeListeners.splice(closeListeners.indexOf(entry), 1);
    if (closeListeners.length > 0) return;
    // A failure here only leaves the backend asking the page, which then closes (see above).
    host('window_listen_close', { listening: false }).catch(() => {});
  };
  if (closeListeners.length === 1) {
    try {
      await host('window_listen_close', { listening: true });
    } catch (error) {
      // The caller gets no unregister function, so the listener must not stay behind.
      unregister();
      throw error;
    }
  }
  return unregister;
}
