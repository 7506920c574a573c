// The page's end of the command bridge. The backend's relay lives in an isolated script world
// and talks to this module only through DOM events carrying text, so no value is converted on
// the way: results and errors arrive as JSON text for the command client to parse exactly.

export type BridgeKind = 'command' | 'host';

/** One reply of the backend: `json` is the result (ok) or the error value (not ok) as JSON text. */
export interface BridgeReply {
  ok: boolean;
  json: string;
}

const CALL_EVENT = 'narvi-bridge-call';
const REPLY_EVENT = 'narvi-bridge-reply';
const CLOSE_EVENT = 'narvi-close-requested';

let nextId = 1;
const pending = new Map<number, (reply: BridgeReply) => void>();

function onReply(event: Event): void {
  const detail = (event as CustomEvent).detail;
  if (typeof detail !== 'string') return;
  const colon = detail.indexOf(':');
  const id = Number(detail.slice(0, colon));
  const resolve = pending.get(id);
  if (!resolve) return;
  pending.delete(id);
  resolve({ ok: detail[colon + 1] === 'R', json: detail.slice(colon + 2) });
}

if (typeof document !== 'undefined') document.addEventListener(REPLY_EVENT, onReply);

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
