// Items for tests: a video named after its id, linked to nothing, with the fields given laid over
// it. `jumps` is a short way to write serial triggers as [receive, jump_to] pairs.

import type { Item } from '../model/types';

export function item(id: string, fields: Partial<Item> & { jumps?: [number | bigint, string][] } = {}): Item {
  const { jumps = [], ...rest } = fields;
  return {
    type: 'video',
    id,
    file: `videos/${id}.mp4`,
    serial_triggers: jumps.map(([receive, jump_to]) => ({ receive, jump_to })),
    time_triggers: [],
    ...rest,
  };
}
