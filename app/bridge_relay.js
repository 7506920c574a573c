// The page-side relay of the command bridge, injected into the app's own top frame only, in the
// bridge's own script world. It forwards the page's calls as text and hands the replies back as
// text (a long one fetched in pieces and handed on in them); it never interprets a value. A message it cannot
// forward is answered with an error when it carries an id the page could be waiting on, and logged
// otherwise, so no promise of the page waits forever on a message that went nowhere. Embedded into
// narvi-author when it is built.
(() => {
  if (window.top !== window || location.protocol !== 'narvi:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.narvi;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent('narvi-bridge-reply', { detail: id + ':' + text }));
  // A long reply is handed on as its pieces, each in an event of its own with the text as it came,
  // then "<id>:S<count>": joined here, or behind an id, tens of megabytes would be copied into one
  // string on the page's thread, a stretch of a tenth of a second without a frame.
  const answerInPieces = (id, pieces) => {
    for (const piece of pieces) document.dispatchEvent(new CustomEvent('narvi-bridge-piece', { detail: piece }));
    answer(id, 'S' + pieces.length);
  };
  const refuse = (id, why) => answer(id, 'E' + JSON.stringify('malformed bridge message: ' + why));
  const isId = (value) => Number.isSafeInteger(value) && value >= 0;
  // A long reply comes as "P<token>:<count>": its pieces are fetched all at once (each arrives
  // as a message of its own, taken in between frames) and kept in order.
  const PIECES = /^P(\d+):(\d+)$/;
  const collect = (text) => {
    const pieces = PIECES.exec(text);
    if (!pieces) return text;
    const count = Number(pieces[2]);
    const fetches = [];
    for (let index = 0; index < count; index++) fetches.push(handler.postMessage(`piece:${pieces[1]}:${index}`));
    return Promise.all(fetches).then((parts) => parts.map(String));
  };
  const failure = (error) => 'E' + JSON.stringify(String((error && error.message) || error));
  // A reply that cannot be handed on (a text too long to join to its id) fails its call instead,
  // and never stops the replies after it.
  const settle = (id, text) => {
    try {
      if (Array.isArray(text)) answerInPieces(id, text);
      else answer(id, text);
    } catch (error) {
      try {
        answer(id, failure(error));
      } catch (again) {
        console.error('narvi bridge: could not answer call', id, again);
      }
    }
  };
  // A long message (a copy of a large show's unsaved changes) goes to the app in parts, each
  // posted once the app has taken the one before: the app's thread turns each message into its
  // own text as it arrives, and tens of megabytes at once would hold the window for tens of
  // milliseconds. The last part's reply is the call's. A part never ends between the two halves
  // of a surrogate pair, so each is whole text.
  const PART = 256 * 1024;
  const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
  const postInParts = async (message) => {
    for (let at = 0, index = 0; ; index++) {
      let end = Math.min(at + PART, message.length);
      if (end < message.length && isHighSurrogate(message.charCodeAt(end - 1))) end--;
      if (end === message.length) return { reply: handler.postMessage(`end:${index}:${message.slice(at)}`) };
      await handler.postMessage(`part:${index}:${message.slice(at, end)}`);
      at = end;
    }
  };
  // Messages leave in the order the page sent them: those after a long one wait for its last part.
  let outgoing = Promise.resolve();
  const post = (message) => {
    const sent = outgoing.then(() =>
      message.length > PART ? postInParts(message) : { reply: handler.postMessage(message) },
    );
    outgoing = sent.catch(() => {});
    return sent.then((posted) => posted.reply);
  };
  // Replies are handed on in the order they arrive, a long one's place kept while its pieces come.
  let handedOn = Promise.resolve();
  const forward = (id, message) =>
    post(message).then(
      (text) => {
        const reply = Promise.resolve()
          .then(() => collect(String(text)))
          .catch(failure);
        handedOn = handedOn.then(() => reply).then((answered) => settle(id, answered));
      },
      (error) => {
        handedOn = handedOn.then(() => settle(id, failure(error)));
      },
    );
  document.addEventListener('narvi-bridge-call', (event) => {
    const message = event.detail;
    if (typeof message === 'string') {
      const quick = /^\{"id":(\d+),/.exec(message);
      if (quick) return forward(Number(quick[1]), message);
      let parsed;
      try {
        parsed = JSON.parse(message);
      } catch {
        const found = /"id"\s*:\s*(\d+)/.exec(message);
        if (found && isId(Number(found[1]))) return refuse(Number(found[1]), 'not JSON');
        return console.error('narvi bridge: dropped a message that is neither JSON nor carries an id');
      }
      if (parsed !== null && typeof parsed === 'object' && isId(parsed.id)) return forward(parsed.id, message);
      return console.error('narvi bridge: dropped a message without an id');
    }
    if (message !== null && typeof message === 'object' && isId(message.id)) return refuse(message.id, 'not a text');
    console.error('narvi bridge: dropped a message that is not a text');
  });
})();
