// The page's end of the command bridge. The backend's relay lives in an isolated script world
// and talks to this module only through DOM events carrying text, so no value is converted on
// the way: results and errors arrive as JSON text for the command client to parse exactly.

export type BridgeKind = 'command' | 'host';

/**
 * JSON text: whole, or as the pieces a long reply came in, to be read one after the other. Never
 * joined: a scan's tens of megabytes copied into one string hold the page's thread for a tenth of
 * a second.
 */
export type JsonText = string | readonly string[];

/** One reply of the backend: `json` is the result (ok) or the error value (not ok) as JSON text. */
export interface BridgeReply {
  ok: boolean;
  json: JsonText;
}

const CALL_EVENT = 'narvi-bridge-call';
const REPLY_EVENT = 'narvi-bridge-reply';
const PIECE_EVENT = 'narvi-bridge-piece';
const CLOSE_EVENT = 'narvi-close-requested';

let nextId = 1;
const pending = new Map<number, (reply: BridgeReply) => void>();
// The pieces of the long reply whose "<id>:S<count>" comes next: the relay hands on each piece,
// in order, right before it.
let pieces: string[] = [];

function onPiece(event: Event): void {
  const detail = (event as CustomEvent).detail;
  if (typeof detail === 'string') pieces.push(detail);
}

function onReply(event: Event): void {
  const detail = (event as CustomEvent).detail;
  const came = pieces;
  pieces = [];
  if (typeof detail !== 'string') return;
  const colon = detail.indexOf(':');
  const id = Number(detail.slice(0, colon));
  const resolve = pending.get(id);
  if (!resolve) return;
  pending.delete(id);
  if (detail[colon + 1] !== 'S') {
    resolve({ ok: detail[colon + 1] === 'R', json: detail.slice(colon + 2) });
    return;
  }
  // The first piece starts with the reply's "R" or "E", as a whole reply does.
  if (came.length === 0 || String(came.length) !== detail.slice(colon + 2)) {
    resolve({
      ok: false,
      json: JSON.stringify(`malformed bridge reply: ${came.length} pieces, ${detail.slice(colon + 2)} announced`),
    });
    return;
  }
  resolve({ ok: came[0][0] === 'R', json: [came[0].slice(1), ...came.slice(1)] });
}

if (typeof document !== 'undefined') {
  document.addEventListener(PIECE_EVENT, onPiece);
  document.addEventListener(REPLY_EVENT, onReply);
}

/**
 * Sends one call; `argsJson` must be the JSON text of an object. Every call gets exactly one
 * reply, which may come after the replies of later calls.
 */
export function bridgeCall(kind: BridgeKind, name: string, argsJson: string): Promise<BridgeReply> {
  const id = nextId++;
  const message = `{"id":${id},"kind":${JSON.stringify(kind)},"name":${JSON.stringify(name)},"args":${argsJson}}`;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    document.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: message }));
  });
}

/** Called when the window is asked to close while the page has said it listens. */
export function onCloseRequested(handler: () => void): () => void {
  const listener = () => handler();
  document.addEventListener(CLOSE_EVENT, listener);
  return () => document.removeEventListener(CLOSE_EVENT, listener);
}
