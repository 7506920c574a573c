// The bridge's page-side relay (app/bridge_relay.js) run by node in a page of its own, with a
// stand-in for the app's message handler.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const script = fs.readFileSync(new URL('../../app/bridge_relay.js', import.meta.url), 'utf8');

/**
 * Starts the relay in a fresh page. `respond(message)` is the app's answer to what the relay
 * posts (a text, or a promise of one); handing on a reply throws while `cannotHandOn(detail)`.
 */
function relayPage({ respond, cannotHandOn = () => false }) {
  const document = new EventTarget();
  const replies = [];
  const posted = [];
  const dispatch = document.dispatchEvent.bind(document);
  document.dispatchEvent = (event) => {
    if (event.type === 'narvi-bridge-reply' || event.type === 'narvi-bridge-piece') {
      if (cannotHandOn(event.detail)) throw new RangeError('Invalid string length');
      replies.push(event.type === 'narvi-bridge-piece' ? `piece ${event.detail}` : event.detail);
    }
    return dispatch(event);
  };
  const handler = {
    postMessage: (message) => {
      posted.push(message);
      return Promise.resolve().then(() => respond(message));
    },
  };
  const window = { webkit: { messageHandlers: { narvi: handler } } };
  window.top = window;
  const logged = [];
  vm.runInNewContext(script, {
    window,
    document,
    location: { protocol: 'narvi:', host: 'localhost' },
    CustomEvent,
    console: { error: (...args) => logged.push(args.join(' ')) },
  });
  const send = (message) => document.dispatchEvent(new CustomEvent('narvi-bridge-call', { detail: message }));
  const call = (id) => send(`{"id":${id},"kind":"host","name":"x","args":{}}`);
  return { call, send, replies, posted, logged };
}

const idOf = (message) => JSON.parse(message).id;
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
// Waits until `done()` holds, for the replies that come after timers of their own.
const until = async (done) => {
  for (const end = Date.now() + 10_000; !done() && Date.now() < end;)
    await new Promise((resolve) => setTimeout(resolve, 5));
};

test('a reply that cannot be handed on fails its call, and the later calls are still answered', async () => {
  const page = relayPage({
    respond: (message) => `R"reply ${idOf(message)}"`,
    cannotHandOn: (detail) => detail === '1:R"reply 1"',
  });
  page.call(1);
  page.call(2);
  await settled();
  assert.deepEqual(page.replies, ['1:E"Invalid string length"', '2:R"reply 2"']);
});

test('a call whose failure cannot be handed on either is logged, and the later calls are answered', async () => {
  const page = relayPage({
    respond: (message) => `R"reply ${idOf(message)}"`,
    cannotHandOn: (detail) => detail.startsWith('1:'),
  });
  page.call(1);
  page.call(2);
  await settled();
  assert.deepEqual(page.replies, ['2:R"reply 2"']);
  assert.equal(page.logged.length, 1);
  assert.match(page.logged[0], /could not answer call 1/);
});

test('a long reply is fetched piece by piece, each once, handed on in its pieces, and keeps its place among the replies', async () => {
  const pieces = ['R"one ', 'two ', 'three"'];
  const page = relayPage({
    respond: (message) => {
      if (message.startsWith('piece:7:')) return pieces[Number(message.slice('piece:7:'.length))];
      return idOf(message) === 1 ? 'P7:3' : 'Rnull';
    },
  });
  page.call(1);
  page.call(2);
  await settled();
  assert.deepEqual(page.replies, ['piece R"one ', 'piece two ', 'piece three"', '1:S3', '2:Rnull']);
  assert.deepEqual(
    page.posted.filter((message) => message.startsWith('piece:')),
    ['piece:7:0', 'piece:7:1', 'piece:7:2'],
  );
});

test('a long reply whose pieces cannot be handed on fails its call only', async () => {
  const page = relayPage({
    respond: (message) => {
      if (message.startsWith('piece:')) return message.endsWith(':1') ? 'bad' : 'R';
      return idOf(message) === 1 ? 'P7:2' : 'Rnull';
    },
    cannotHandOn: (detail) => detail === 'bad',
  });
  page.call(1);
  page.call(2);
  await settled();
  assert.deepEqual(page.replies, ['piece R', '1:E"Invalid string length"', '2:Rnull']);
});

test('a piece that cannot be fetched fails its call only', async () => {
  const page = relayPage({
    respond: (message) => {
      if (message === 'piece:7:1') throw new Error('no such piece of a reply');
      if (message.startsWith('piece:')) return 'R';
      return idOf(message) === 1 ? 'P7:2' : 'Rnull';
    },
  });
  page.call(1);
  page.call(2);
  await settled();
  assert.deepEqual(page.replies, ['1:E"no such piece of a reply"', '2:Rnull']);
});

test('a long message goes in parts, each once the one before was taken, and the calls after it wait for its last part', async () => {
  const taken = [];
  const page = relayPage({
    respond: (message) => {
      taken.push(message.slice(0, 8));
      if (message.startsWith('part:')) return new Promise((resolve) => setTimeout(() => resolve(null), 5));
      if (message.startsWith('end:')) return 'R"kept"';
      return `R"reply ${idOf(message)}"`;
    },
  });
  // A surrogate pair straddles where the first part would end.
  const PART = 256 * 1024;
  const head = '{"id":1,"kind":"command","name":"keep","args":{"document":"';
  const long = `${head}${'a'.repeat(PART - 1 - head.length)}😀${'b'.repeat(PART + 10)}"}}`;
  page.send(long);
  page.call(2);
  await until(() => page.replies.length === 2);
  const parts = page.posted.filter((message) => /^(part|end):/.test(message));
  assert.deepEqual(
    parts.map((message) => message.slice(0, message.indexOf(':', message.indexOf(':') + 1) + 1)),
    ['part:0:', 'part:1:', 'end:2:'],
  );
  const bodies = parts.map((message) => message.slice(message.indexOf(':', message.indexOf(':') + 1) + 1));
  assert.equal(bodies.join(''), long);
  assert.ok(bodies.every((body) => body.length <= PART));
  assert.equal(bodies[0].length, PART - 1, 'the first part ends before the pair');
  assert.ok(!/[\ud800-\udbff]$/.test(bodies[0]), 'a part ends inside a surrogate pair');
  // Call 2 was posted only after the last part.
  assert.deepEqual(page.posted.slice(3).map(idOf), [2]);
  assert.deepEqual(page.replies, ['1:R"kept"', '2:R"reply 2"']);
});

test('a part the app refuses fails its call with the reason, and the later calls go on', async () => {
  const page = relayPage({
    respond: (message) => {
      if (message.startsWith('part:1:')) throw new Error('bridge message too large');
      if (/^(part|end):/.test(message)) return null;
      return `R"reply ${idOf(message)}"`;
    },
  });
  const long = `{"id":1,"kind":"command","name":"keep","args":{"document":"${'x'.repeat(700 * 1024)}"}}`;
  page.send(long);
  page.call(2);
  await until(() => page.replies.length === 2);
  assert.deepEqual(page.replies, ['1:E"bridge message too large"', '2:R"reply 2"']);
  assert.equal(page.posted.filter((message) => message.startsWith('end:')).length, 0);
});
