import { afterEach, describe, expect, it } from 'vitest';
import { bridgeCall } from './bridge';

// Plays the relay: answers the page's next call with the given events, as the relay dispatches them.
function answerNextCall(answer: (id: number) => Array<[type: string, detail: string]>): () => void {
  const onCall = (event: Event) => {
    const id = (JSON.parse((event as CustomEvent<string>).detail) as { id: number }).id;
    for (const [type, detail] of answer(id)) document.dispatchEvent(new CustomEvent(type, { detail }));
  };
  document.addEventListener('narvi-bridge-call', onCall, { once: true });
  return () => document.removeEventListener('narvi-bridge-call', onCall);
}

const piece = (detail: string): [string, string] => ['narvi-bridge-piece', detail];
const reply = (detail: string): [string, string] => ['narvi-bridge-reply', detail];

describe('replies', () => {
  let stop = () => {};
  afterEach(() => stop());

  it.each([
    ['a whole result', (id: number) => [reply(`${id}:R{"a":1}`)], { ok: true, json: '{"a":1}' }],
    ['a whole error', (id: number) => [reply(`${id}:E"no"`)], { ok: false, json: '"no"' }],
    [
      'a result in pieces, its status taken off the first',
      (id: number) => [piece('R{"a":'), piece('[1,'), piece('2]}'), reply(`${id}:S3`)],
      { ok: true, json: ['{"a":', '[1,', '2]}'] },
    ],
    [
      'an error in pieces',
      (id: number) => [piece('E"n'), piece('o"'), reply(`${id}:S2`)],
      { ok: false, json: ['"n', 'o"'] },
    ],
    [
      'pieces that are not the count announced',
      (id: number) => [piece('R[1,'), reply(`${id}:S2`)],
      { ok: false, json: '"malformed bridge reply: 1 pieces, 2 announced"' },
    ],
    [
      'pieces handed on before a reply to another page are not kept for the next',
      (id: number) => [piece('R[1]'), reply(`${id + 1000}:S1`), reply(`${id}:S1`)],
      { ok: false, json: '"malformed bridge reply: 0 pieces, 1 announced"' },
    ],
  ])('%s', async (_name, events, expected) => {
    stop = answerNextCall(events);
    await expect(bridgeCall('command', 'scan_play_root', '{}')).resolves.toStrictEqual(expected);
  });
});
