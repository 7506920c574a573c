// The page-side relay of the command bridge, injected into the app's own top frame only, in the
// bridge's own script world. It forwards the page's calls as text and hands the replies back as
// text; it never interprets a value. A message it cannot forward is answered with an error when it
// carries an id the page could be waiting on, and logged otherwise, so no promise of the page waits
// forever on a message that went nowhere. Embedded into narvi-author when it is built.
(() => {
  if (window.top !== window || location.protocol !== 'narvi:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.narvi;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent('narvi-bridge-reply', { detail: id + ':' + text }));
  const refuse = (id, why) => answer(id, 'E' + JSON.stringify('malformed bridge message: ' + why));
  const isId = (value) => Number.isSafeInteger(value) && value >= 0;
  const forward = (id, message) =>
    handler.postMessage(message).then(
      (text) => answer(id, String(text)),
      (error) => answer(id, 'E' + JSON.stringify(String((error && error.message) || error))),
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
