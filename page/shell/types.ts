// The records exchanged with the backend, as the page holds them.

/**
 * A signed 64-bit integer of the document. Values that a double holds exactly are numbers;
 * larger ones arrive as BigInt (see exactJson) and are written back unchanged. Compare two Int
 * values with `intKey` or `String`, never with `===` across the two kinds.
 */
export type Int = number | bigint;

/** A text that compares equal for equal integers, whichever of the two kinds holds them. */
export function intKey(value: Int): string {
  return String(value);
}

export interface MediaFile {
  name: string;
  /** Subfolder, "/" and `name`, e.g. "videos/intro.mp4"; the same form as an item's `file`. */
  relative_path: string;
}

export interface ScanResult {
  videos: MediaFile[];
  images: MediaFile[];
}

export interface ValidationResult {
  valid: boolean;
  error?: string | null;
  video_count: Int;
  image_count: Int;
}

export interface SerialTrigger {
  receive: Int;
  jump_to: string;
}

export interface TimeTrigger {
  elapsed_ms: Int;
  send: Int;
}

export interface Item {
  /** "video" or "image"; the backend keeps whatever the file holds. */
  type: string;
  id: string;
  file: string;
  volume?: Int;
  timeout?: Int;
  next?: string;
  reversed_file?: string;
  on_start_send?: Int;
  on_end_send?: Int;
  serial_triggers: SerialTrigger[];
  time_triggers: TimeTrigger[];
}

export interface PlaylistFile {
  play_start: string;
  media_path: string;
  authored_with?: string;
  playlist: Item[];
}

export interface ValidationIssue {
  severity: 'blocking' | 'warning';
  message: string;
  itemId?: string;
}

/** What the editor is built from. */
export interface OpenedPlayRoot {
  path: string;
  scan: ScanResult;
  playlist: PlaylistFile;
}

/** A command's failure: a text, or for `save_playlist_file` a list of texts. */
export type CommandError = string | string[];

/** The inputs of the editor screen, given by the app root. */
export interface EditorShellProps {
  playRoot: string;
  scan: ScanResult;
  playlist: PlaylistFile;
  recentPlayRoots: string[];
  /** Brings the picker back; call only once the user may leave the editor. */
  onOpenPlayRoot: () => void;
  /** Opens another play-root; resolves when the attempt has ended, whatever its outcome. */
  onOpenRecentPath: (path: string) => Promise<void>;
}
