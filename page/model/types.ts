// The records of the document and of what the backend answers, as the page holds them, and the
// one point type of the canvas. No React and no I/O here, as in all of page/model/.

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

/**
 * How long an image shows, in seconds, when its item names no `timeout`; a dropped image is given
 * this value, and the player waits as long for one without.
 */
export const DEFAULT_IMAGE_TIMEOUT = 5;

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

/** A point in canvas units (for a node, its top-left corner; `y` grows downward). */
export interface Point {
  x: number;
  y: number;
}

/**
 * Fields laid over an item. A key that is present with the value `undefined` removes that field
 * from the item.
 */
export type ItemPatch = { [K in keyof Item]?: Item[K] | undefined };

/** A media kind as a library entry and a new item carry it. */
export type MediaKind = 'video' | 'image';

/** What a library entry carries while it is dragged onto the canvas: the file a new item shows. */
export interface LibraryDragPayload {
  relativePath: string;
  kind: MediaKind;
}
