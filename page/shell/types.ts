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

// The panels' contract with the editor shell. The shell owns every value below; panels only
// show them and report what the user did through the callbacks.

/** A media kind as a library entry and a new item carry it. */
export type MediaKind = 'video' | 'image';

/** What a library entry carries while it is dragged onto the canvas. */
export interface LibraryDragPayload {
  relativePath: string;
  kind: MediaKind;
}

/** The drag data type of a `LibraryDragPayload`, encoded as JSON text. */
export const LIBRARY_DRAG_TYPE = 'application/narvi-item';

/** A point in canvas units. */
export interface CanvasPoint {
  x: number;
  y: number;
}

/** Asks the canvas to bring one node into view; a new nonce asks again for the same id. */
export interface FocusRequest {
  /** The node id. */
  id: string;
  nonce: number;
}

/**
 * Fields laid over the selected item. A key that is present with the value `undefined` removes
 * that field from the item.
 */
export type ItemPatch = { [K in keyof Item]?: Item[K] | undefined };

export interface LibraryPanelProps {
  playRoot: string;
  scan: ScanResult;
  /** The `file` values of all items. */
  placedFiles: ReadonlySet<string>;
}

export interface CanvasPanelProps {
  playRoot: string;
  /** The document's items, in document order. */
  items: readonly Item[];
  /** The document's play_start, possibly empty. */
  playStart: string;
  /**
   * Node id → top-left corner of the node; items without an entry are laid out by the canvas.
   * A node's id is its item's id unless the id is shared (`nodeIdsOf`).
   */
  positions: ReadonlyMap<string, CanvasPoint>;
  /** The selected item's node id. */
  selectedId: string | null;
  focusRequest: FocusRequest | null;
  zoomToFitNonce: number;
  issues: readonly ValidationIssue[];
  onCreateItem: (payload: LibraryDragPayload, point: CanvasPoint) => void;
  /** Reports node ids. */
  onMoveItem: (nodeId: string, point: CanvasPoint) => void;
  onSelect: (nodeId: string | null) => void;
  onFocusItem: (id: string) => void;
}

export interface InspectorPanelProps {
  playRoot: string;
  /** The selected item, or null. */
  item: Item | null;
  /** Tells the selected item apart from others while ids are shared or edited; else its id does. */
  itemKey?: number;
  allItems: readonly Item[];
  /** The scan's videos. */
  videoFiles: readonly MediaFile[];
  /** Whether the selected item's id equals play_start exactly. */
  isPlayStart: boolean;
  onUpdateItem: (patch: ItemPatch) => void;
  onSetPlayStart: () => void;
  onDeleteItem: () => void;
}
