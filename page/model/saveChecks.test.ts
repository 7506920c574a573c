// The editor's blocking issues against the table of cases that the backend's save is held to as
// well (tests/shared/save_checks.json): for each case they name exactly the save's objections.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Item, MediaFile, PlaylistFile, ScanResult } from './types';
import { createPlaylistValidator, validatePlaylist } from './validation';

interface SharedCase {
  name: string;
  /** What the scan lists, videos then images, in its order. */
  files: string[];
  document: { play_start: string; playlist: Partial<Item>[] };
  refused: string[];
}

const table = JSON.parse(readFileSync(join(import.meta.dirname, '../../tests/shared/save_checks.json'), 'utf8')) as {
  cases: SharedCase[];
};

function scanOf(files: readonly string[]): ScanResult {
  const folder = (prefix: string): MediaFile[] =>
    files
      .filter((path) => path.startsWith(prefix))
      .map((path) => ({ name: path.slice(prefix.length), relative_path: path }));
  return { videos: folder('videos/'), images: folder('images/') };
}

/** The document as the editor holds it after loading: every item with its two lists. */
function documentOf({ document }: SharedCase): PlaylistFile {
  return {
    play_start: document.play_start,
    media_path: '.',
    playlist: document.playlist.map((item) => ({ serial_triggers: [], time_triggers: [], ...item }) as Item),
  };
}

const blocking = (issues: ReturnType<typeof validatePlaylist>) =>
  issues.filter((issue) => issue.severity === 'blocking').map((issue) => issue.message);

describe('the editor foresees what the save refuses', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const scan = scanOf(c.files);
    const document = documentOf(c);
    expect(blocking(validatePlaylist(document, scan))).toStrictEqual(c.refused);

    // The editor's stepwise check, reached by edits from an empty show, says the same.
    const validate = createPlaylistValidator();
    validate({ ...document, playlist: [] }, scan);
    expect(blocking(validate(document, scan))).toStrictEqual(c.refused);
  });
});
