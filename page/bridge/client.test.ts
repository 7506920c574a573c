import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeKind, BridgeReply } from './bridge';
import * as client from './client';
import { stringifyExact } from './exactJson';
import type { PlaylistFile } from '../model/types';

// A fake backend at the far end of the bridge: records every call and answers from `answer`.
const backend = vi.hoisted(() => {
  type Call = { kind: string; name: string; argsJson: string };
  const state = {
    calls: [] as Call[],
    answer: (_call: Call): Promise<{ ok: boolean; json: string }> => Promise.resolve({ ok: true, json: 'null' }),
    closeHandlers: [] as (() => void)[],
  };
  return state;
});

vi.mock('./bridge', () => ({
  bridgeCall: (kind: BridgeKind, name: string, argsJson: string): Promise<BridgeReply> => {
    const call = { kind, name, argsJson };
    backend.calls.push(call);
    return backend.answer(call);
  },
  onCloseRequested: (handler: () => void) => {
    backend.closeHandlers.push(handler);
    return () => backend.closeHandlers.splice(backend.closeHandlers.indexOf(handler), 1);
  },
}));

function replyWith(ok: boolean, json: string): void {
  backend.answer = () => Promise.resolve({ ok, json });
}

function callsTo(name: string) {
  return backend.calls.filter((call) => call.name === name).map((call) => JSON.parse(call.argsJson));
}

/** Lets every pending promise reaction run. */
function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** What the window manager's close control does while the page listens. */
async function requestClose(): Promise<void> {
  backend.closeHandlers.forEach((handler) => handler());
  await settle();
}

beforeEach(() => {
  backend.calls = [];
  replyWith(true, 'null');
});

const playlist: PlaylistFile = { play_start: 'a', media_path: '.', playlist: [] };

describe('commands', () => {
  // Keyed by the command-name type: a command without a row here does not compile.
  const calls: Record<client.CommandName, [invoke: () => Promise<unknown>, args: Record<string, unknown>]> = {
    pick_play_root_folder: [() => client.pickPlayRootFolder(), {}],
    validate_play_root: [() => client.validatePlayRoot('/p'), { path: '/p' }],
    scan_play_root: [() => client.scanPlayRoot('/p'), { path: '/p' }],
    get_last_play_root: [() => client.getLastPlayRoot(), {}],
    set_last_play_root: [() => client.setLastPlayRoot(''), { path: '' }],
    get_recent_play_roots: [() => client.getRecentPlayRoots(), {}],
    register_play_root_asset_scope: [() => client.registerPlayRootAssetScope('/p'), { path: '/p' }],
    load_playlist_file: [() => client.loadPlaylistFile('/p'), { playRoot: '/p' }],
    save_playlist_file: [
      () => client.savePlaylistFile('/p', playlist, 'bloom'),
      { playRoot: '/p', playlist, authoredWith: 'bloom' },
    ],
    pick_relink_file: [() => client.pickRelinkFile('/p', 'images'), { playRoot: '/p', subfolder: 'images' }],
    generate_video_thumbnail_macos: [() => client.generateVideoThumbnailMacos('/v.mp4'), { filePath: '/v.mp4' }],
    generate_video_thumbnail_windows: [() => client.generateVideoThumbnailWindows('/v.mp4'), { filePath: '/v.mp4' }],
    keep_unsaved_copy: [
      () => client.keepUnsavedCopy('/p', null, '{"play_start":""}'),
      { playRoot: '/p', digest: null, document: '{"play_start":""}' },
    ],
    read_unsaved_copy: [() => client.readUnsavedCopy('/p'), { playRoot: '/p' }],
    discard_unsaved_copy: [() => client.discardUnsavedCopy('/p'), { playRoot: '/p' }],
  };

  it.each(client.commandNames.map((name) => [name, ...calls[name]] as const))(
    '%s: its function makes one call with exactly its argument keys',
    async (name, invoke, args) => {
      await invoke();
      expect(backend.calls).toHaveLength(1);
      expect(backend.calls[0].kind).toBe('command');
      expect(backend.calls[0].name).toBe(name);
      expect(JSON.parse(backend.calls[0].argsJson)).toStrictEqual(args);
    },
  );

  it('resolves with the result as sent', async () => {
    replyWith(true, '{"videos":[{"name":"a.mp4","relative_path":"videos/a.mp4"}],"images":[]}');
    await expect(client.scanPlayRoot('/p')).resolves.toStrictEqual({
      videos: [{ name: 'a.mp4', relative_path: 'videos/a.mp4' }],
      images: [],
    });
  });

  it('resolves with a reply of megabytes exactly as sent, and rejects with one as sent', async () => {
    const videos = Array.from({ length: 20_000 }, (_, i) => ({
      name: `clip ${i}.mp4`,
      relative_path: `videos/clip ${i}.mp4`,
    }));
    const json = JSON.stringify({ videos, images: [{ name: 'Ä"\\.png', relative_path: 'images/Ä"\\.png' }] });
    replyWith(true, json);
    const scan = await client.scanPlayRoot('/p');
    expect(scan).toStrictEqual(JSON.parse(json));
    replyWith(false, `[${json},9223372036854775807]`);
    await expect(client.scanPlayRoot('/p')).rejects.toStrictEqual([JSON.parse(json), 9223372036854775807n]);
  });

  it.each([
    ['a text', '"playlist.nvl: missing field `type`"', 'playlist.nvl: missing field `type`'],
    ['a list of texts', '["Duplicate id \\"a\\"","No start item"]', ['Duplicate id "a"', 'No start item']],
  ])('rejects with the error value unchanged when it is %s', async (_kind, json, expected) => {
    replyWith(false, json);
    await expect(client.savePlaylistFile('/p', playlist, 'bloom')).rejects.toStrictEqual(expected);
    expect(backend.calls).toHaveLength(1);
  });

  it('keeps 64-bit integers exact from loading to saving', async () => {
    const loaded =
      '{"play_start":"a","media_path":".","playlist":[{"type":"video","id":"a","file":"videos/a.mp4",' +
      '"volume":9223372036854775807,"on_start_send":-9223372036854775808,"serial_triggers":' +
      '[{"receive":9007199254740993,"jump_to":"a"}],"time_triggers":[{"elapsed_ms":18446744073709,"send":255}]}]}';
    replyWith(true, loaded);
    const document = await client.loadPlaylistFile('/p');
    replyWith(true, 'null');
    await client.savePlaylistFile('/p', document, 'bloom');
    const sent = backend.calls[1].argsJson;
    expect(sent).toBe(`{"playRoot":"/p","playlist":${loaded},"authoredWith":"bloom"}`);
  });

  it('asks for the digest only where the editor compares the file before writing it', async () => {
    replyWith(true, '{"playlist":{"play_start":"","media_path":".","playlist":[]},"digest":null}');
    await expect(client.loadPlaylistWithDigest('/p')).resolves.toStrictEqual({
      playlist: { play_start: '', media_path: '.', playlist: [] },
      digest: null,
    });
    replyWith(false, '{"changedOnDisk":true,"digest":"d2"}');
    await expect(client.savePlaylistIfUnchanged('/p', playlist, 'bloom', 'd1')).rejects.toStrictEqual({
      changedOnDisk: true,
      digest: 'd2',
    });
    expect(callsTo('load_playlist_file')).toStrictEqual([{ playRoot: '/p', withDigest: true }]);
    expect(callsTo('save_playlist_file')).toStrictEqual([
      { playRoot: '/p', playlist, authoredWith: 'bloom', expectedDigest: 'd1' },
    ]);
  });

  it('hands a kept copy back with its document exact', async () => {
    const document =
      '{"play_start":"ä","media_path":".","playlist":[{"type":"image","id":"ä","file":"images/a.png",' +
      '"timeout":9223372036854775807,"serial_triggers":[],"time_triggers":[]}]}';
    replyWith(true, `{"time":1700000000000,"digest":null,"changedOnDisk":true,"document":${document}}`);
    const copy = await client.readUnsavedCopy('/p');
    expect(copy?.document.playlist[0].timeout).toBe(9223372036854775807n);
    replyWith(true, 'null');
    await client.keepUnsavedCopy('/p', 'd', stringifyExact(copy?.document));
    expect(callsTo('keep_unsaved_copy')[0].document).toBe(document);
  });

  it('sends texts with quotes, backslashes and non-ASCII intact', async () => {
    const path = '/media/Bühne "A"\\x\n🎬';
    await client.validatePlayRoot(path);
    expect(callsTo('validate_play_root')).toStrictEqual([{ path }]);
  });
});

describe('mediaUrl', () => {
  it.each([
    ['/home/u/show', 'videos/intro.mp4', 'asset://localhost/%2Fhome%2Fu%2Fshow%2Fvideos%2Fintro.mp4'],
    ['/home/u/show/', 'videos/a.mp4', 'asset://localhost/%2Fhome%2Fu%2Fshow%2F%2Fvideos%2Fa.mp4'],
    [
      '/m/My Show #1 100%',
      'images/Bühne.png',
      'asset://localhost/%2Fm%2FMy%20Show%20%231%20100%25%2Fimages%2FB%C3%BChne.png',
    ],
    ["/m/a-_.!~*'()", 'videos/x?y&z=1.mp4', "asset://localhost/%2Fm%2Fa-_.!~*'()%2Fvideos%2Fx%3Fy%26z%3D1.mp4"],
  ])('%j + %j', (playRoot, relativePath, expected) => {
    const url = client.mediaUrl(playRoot, relativePath);
    expect(url).toBe(expected);
    expect(url.slice('asset://localhost'.length).split('/')).toHaveLength(2);
    expect(decodeURIComponent(url.slice('asset://localhost/'.length))).toBe(`${playRoot}/${relativePath}`);
  });
});

describe('media route', () => {
  it('asks the host once, and again only after a failure', async () => {
    replyWith(false, '"not ready"');
    await expect(client.getMediaRoute()).rejects.toBe('not ready');
    replyWith(true, '{"base":"http://127.0.0.1:4000/s3cret/"}');
    await expect(client.getMediaRoute()).resolves.toEqual({ base: 'http://127.0.0.1:4000/s3cret/' });
    await expect(client.getMediaRoute()).resolves.toEqual({ base: 'http://127.0.0.1:4000/s3cret/' });
    expect(backend.calls).toStrictEqual([
      { kind: 'host', name: 'get_media_route', argsJson: '{}' },
      { kind: 'host', name: 'get_media_route', argsJson: '{}' },
    ]);
  });

  it('puts the same path text on the route as the media scheme', () => {
    const playRoot = '/m/My Show #1 100%';
    const relativePath = 'videos/Bühne?.mp4';
    const routed = client.routedMediaUrl('http://127.0.0.1:4000/s3cret/', playRoot, relativePath);
    expect(routed).toBe('http://127.0.0.1:4000/s3cret/%2Fm%2FMy%20Show%20%231%20100%25%2Fvideos%2FB%C3%BChne%3F.mp4');
    expect(routed.slice('http://127.0.0.1:4000/s3cret/'.length)).toBe(
      client.mediaUrl(playRoot, relativePath).slice('asset://localhost/'.length),
    );
  });
});

describe('dialogs', () => {
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ['text only', () => client.showMessage('Hello'), { text: 'Hello' }],
    [
      'title and kind',
      () => client.showMessage('Bad folder', { title: "Can't open play-root", kind: 'error' }),
      { text: 'Bad folder', title: "Can't open play-root", kind: 'error' },
    ],
    [
      'three labels',
      () =>
        client.showMessage('Leave?', {
          title: 'Unsaved changes',
          kind: 'warning',
          buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' },
        }),
      { text: 'Leave?', title: 'Unsaved changes', kind: 'warning', buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' } },
    ],
    [
      'two labels and the default one',
      () =>
        client.showMessage('Overwrite?', {
          title: 'Changed',
          buttons: { yes: 'Overwrite', cancel: 'Cancel', default: 'cancel' },
        }),
      { text: 'Overwrite?', title: 'Changed', buttons: { yes: 'Overwrite', cancel: 'Cancel', default: 'cancel' } },
    ],
    [
      'a confirmation',
      () => client.confirmDialog('2 warnings — save anyway?'),
      { text: '2 warnings — save anyway?', buttons: 'OkCancel' },
    ],
  ])('sends a message with %s', async (_name, invoke, args) => {
    replyWith(true, '"Ok"');
    await invoke();
    expect(backend.calls).toHaveLength(1);
    expect(backend.calls[0]).toMatchObject({ kind: 'host', name: 'message' });
    expect(JSON.parse(backend.calls[0].argsJson)).toStrictEqual(args);
  });

  it('resolves showMessage with the pressed label', async () => {
    replyWith(true, '"Cancel"');
    await expect(client.showMessage('Leave?', { buttons: { yes: 'OK', no: 'No', cancel: 'Cancel' } })).resolves.toBe(
      'Cancel',
    );
  });

  it.each([
    ['"Ok"', true],
    ['"Cancel"', false],
  ])('confirmDialog answered %s resolves %s', async (json, expected) => {
    replyWith(true, json);
    await expect(client.confirmDialog('Sure?')).resolves.toBe(expected);
  });
});

describe('window and app info', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      'setWindowTitle',
      () => client.setWindowTitle('Narvi Author — Bloom'),
      'window_set_title',
      { title: 'Narvi Author — Bloom' },
    ],
    ['closeWindow', () => client.closeWindow(), 'window_close', {}],
    ['destroyWindow', () => client.destroyWindow(), 'window_destroy', {}],
    ['getAppVersion', () => client.getAppVersion(), 'app_version', {}],
  ])('%s calls the host service %s', async (_fn, invoke, name, args) => {
    await invoke();
    expect(backend.calls).toStrictEqual([{ kind: 'host', name, argsJson: JSON.stringify(args) }]);
  });

  it('resolves the version text', async () => {
    replyWith(true, '"0.1.0"');
    await expect(client.getAppVersion()).resolves.toBe('0.1.0');
  });
});

describe('close requests', () => {
  const unregisters: (() => void)[] = [];
  async function listen(listener: client.CloseRequestListener): Promise<() => void> {
    const unregister = await client.onCloseRequested(listener);
    unregisters.push(unregister);
    return unregister;
  }

  afterEach(() => {
    unregisters.splice(0).forEach((unregister) => unregister());
  });

  it('tells the backend when the first listener comes and the last one goes', async () => {
    const first = await listen(() => {});
    const second = await listen(() => {});
    expect(callsTo('window_listen_close')).toStrictEqual([{ listening: true }]);
    first();
    first();
    expect(callsTo('window_listen_close')).toStrictEqual([{ listening: true }]);
    second();
    expect(callsTo('window_listen_close')).toStrictEqual([{ listening: true }, { listening: false }]);
  });

  it('closes the window on a request that arrives after the last listener is gone', async () => {
    const unregister = await listen(() => {});
    unregister();
    await requestClose();
    expect(callsTo('window_destroy')).toHaveLength(1);
  });

  it('destroys the window once every listener has finished without preventing default', async () => {
    let finish!: () => void;
    await listen(() => new Promise<void>((resolve) => (finish = resolve)));
    await requestClose();
    expect(callsTo('window_destroy')).toHaveLength(0);
    finish();
    await settle();
    expect(callsTo('window_destroy')).toHaveLength(1);
  });

  it('keeps the window when a listener prevents default, even after awaiting', async () => {
    let finish!: () => void;
    const gate = new Promise<void>((resolve) => (finish = resolve));
    const done = vi.fn();
    await listen(async (event) => {
      await gate;
      event.preventDefault();
      done();
    });
    await listen(() => {});
    await requestClose();
    finish();
    await settle();
    expect(done).toHaveBeenCalled();
    expect(callsTo('window_destroy')).toHaveLength(0);
  });

  it('forgets a listener whose registration the backend refused', async () => {
    replyWith(false, '"window_listen_close: `listening` must be a boolean"');
    const forgotten = vi.fn();
    await expect(client.onCloseRequested(forgotten)).rejects.toBe('window_listen_close: `listening` must be a boolean');
    replyWith(true, 'null');
    await requestClose();
    expect(forgotten).not.toHaveBeenCalled();
    expect(callsTo('window_destroy')).toHaveLength(1);
  });

  it('no longer calls an unregistered listener', async () => {
    const gone = vi.fn();
    const unregister = await listen(gone);
    const kept = vi.fn();
    await listen(kept);
    unregister();
    await requestClose();
    expect(gone).not.toHaveBeenCalled();
    expect(kept).toHaveBeenCalledTimes(1);
  });
});
