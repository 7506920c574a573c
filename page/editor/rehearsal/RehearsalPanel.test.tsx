import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../../bridge/client';
import { LOG_LIMIT } from '../../model/rehearsal';
import type { Item } from '../../model/types';
import { item } from '../../testing/items';
import { RehearsalPanel } from './RehearsalPanel';
import { RehearsalStore } from './rehearsalStore';

vi.mock('../../bridge/client');
const api = vi.mocked(client);

// The page's frames and clock, in the test's hands.
let now = 0;
let frames: FrameRequestCallback[] = [];
function frameAt(time: number) {
  now = time;
  const due = frames;
  frames = [];
  act(() => due.forEach((callback) => callback(time)));
}

beforeEach(() => {
  now = 0;
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  api.mediaUrl.mockImplementation((root, relative) => `asset://localhost/${encodeURIComponent(`${root}/${relative}`)}`);
  api.routedMediaUrl.mockImplementation((base, root, relative) => base + encodeURIComponent(`${root}/${relative}`));
  api.getMediaRoute.mockResolvedValue({ base: 'http://127.0.0.1:4000/s/' });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.resetAllMocks();
});

const picture = (id: string, fields: Parameters<typeof item>[1] = {}): Item =>
  item(id, { type: 'image', file: `images/${id}.png`, timeout: 5, ...fields });

function rehearse(items: Item[], from = 0) {
  const store = new RehearsalStore(() => now);
  store.start(items, from);
  const onStop = vi.fn();
  const view = render(<RehearsalPanel playRoot="/show" store={store} onStop={onStop} />);
  return { store, onStop, ...view };
}

const text = (css: string) => document.querySelector(css)?.textContent;
const entries = () => [...document.querySelectorAll('.rehearsal-panel__entry')].map((entry) => entry.textContent);
const button = (name: string) => screen.getByRole('button', { name });

describe('the rehearsal panel', () => {
  it('shows the playing picture, its clock at every frame and what its time sends', () => {
    rehearse([
      picture('menu', { on_start_send: 16, next: 'thanks', time_triggers: [{ elapsed_ms: 2500, send: 5 }] }),
      picture('thanks', { timeout: undefined }),
    ]);
    expect(text('.rehearsal-panel__item')).toBe('menu');
    expect(document.querySelector('.rehearsal-panel__media img')!.getAttribute('src')).toBe(
      'asset://localhost/%2Fshow%2Fimages%2Fmenu.png',
    );
    frameAt(0);
    expect(text('.rehearsal-panel__clock')).toBe('0.0 s of 5.0 s');
    frameAt(2510);
    expect(text('.rehearsal-panel__clock')).toBe('2.5 s of 5.0 s');
    expect(entries()).toEqual([
      '0:00.0 start menu',
      '0:00.0 send 16 (0x10) on start',
      '0:02.5 send 5 (0x05) at 2500 ms',
    ]);
    expect(document.querySelectorAll('.rehearsal-panel__entry')[2].getAttribute('data-late-ms')).toBe('10');
    frameAt(5000);
    expect(text('.rehearsal-panel__item')).toBe('thanks');
    expect(entries().slice(-2)).toEqual(['0:05.0 next → thanks', '0:05.0 no timeout — stays']);
    frameAt(60_000);
    expect(text('.rehearsal-panel__clock')).toBe('55.0 s');
    expect(text('.rehearsal-panel__item')).toBe('thanks');
  });

  it('offers one button per trigger, the ones that can never fire disabled with a note', () => {
    const { store } = rehearse([
      picture('menu', {
        jumps: [
          [65, 'loop'],
          [66, 'thanks.png'],
          [65, 'thanks'],
        ],
      }),
      picture('loop'),
      picture('thanks'),
    ]);
    const rows = [...document.querySelectorAll('.rehearsal-panel__trigger-row')].map((row) => [
      row.querySelector('button')!.textContent,
      row.querySelector('button')!.disabled,
      row.querySelector('.rehearsal-panel__trigger-note')?.textContent ?? null,
    ]);
    expect(rows).toEqual([
      ['65 → loop', false, null],
      ['66 → thanks.png', false, null],
      ['65 → thanks', true, 'same byte as an earlier trigger'],
    ]);
    now = 1200;
    fireEvent.click(button('66 → thanks.png'));
    expect(entries().at(-1)).toBe('0:01.2 receive 66 (0x42) → jump to thanks');
    expect(store.get()!.index).toBe(2);
    expect(document.querySelectorAll('.rehearsal-panel__trigger')).toHaveLength(0);
  });

  it('receives any byte from the field, and refuses a text that is no byte', () => {
    rehearse([picture('menu')]);
    const field = screen.getByRole('spinbutton', { name: 'Byte' });
    for (const bad of ['256', '-1', '1.5', '']) {
      fireEvent.change(field, { target: { value: bad } });
      expect((button('Receive') as HTMLButtonElement).disabled).toBe(true);
    }
    fireEvent.change(field, { target: { value: '66' } });
    fireEvent.click(button('Receive'));
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(entries().slice(-2)).toEqual([
      '0:00.0 receive 66 (0x42) — no trigger',
      '0:00.0 receive 66 (0x42) — no trigger',
    ]);
  });

  it('pauses and resumes, ends the item and stops', () => {
    const { onStop } = rehearse([picture('a', { on_end_send: 3 })]);
    fireEvent.click(button('Pause'));
    frameAt(9000);
    expect(text('.rehearsal-panel__clock')).toBe('0.0 s of 5.0 s');
    fireEvent.click(button('Resume'));
    expect(button('Pause')).toBeDefined();
    fireEvent.click(button('End item'));
    expect(entries().slice(1)).toEqual([
      '0:00.0 pause',
      '0:09.0 resume',
      '0:09.0 send 3 (0x03) on end',
      '0:09.0 loop a',
    ]);
    fireEvent.click(button('Stop'));
    expect(onStop).toHaveBeenCalledOnce();
  });

  it(`keeps the last ${LOG_LIMIT} entries with a note of the dropped ones, following the newest unless scrolled up`, () => {
    const { store } = rehearse([picture('a')]);
    const log = document.querySelector<HTMLElement>('.rehearsal-panel__log')!;
    let height = 500;
    Object.defineProperty(log, 'scrollHeight', { get: () => height });
    Object.defineProperty(log, 'clientHeight', { get: () => 100 });
    act(() => {
      for (let i = 0; i < LOG_LIMIT + 4; i++) store.send({ type: 'byte', value: 7 });
    });
    expect(document.querySelectorAll('.rehearsal-panel__entry')).toHaveLength(LOG_LIMIT);
    expect(text('.rehearsal-panel__dropped')).toBe('5 earlier entries dropped');
    expect(log.scrollTop).toBe(500);

    // Scrolled up to read: it becomes a scroller, and new entries leave the view where it is.
    fireEvent.wheel(log, { deltaY: -380 });
    expect(log.className).toBe('rehearsal-panel__log rehearsal-panel__log--reading');
    expect(log.scrollTop).toBe(120);
    height = 600;
    act(() => store.send({ type: 'byte', value: 7 }));
    expect(log.scrollTop).toBe(120);
    // Back at the end, it follows again.
    log.scrollTop = 500;
    fireEvent.scroll(log);
    expect(log.className).toBe('rehearsal-panel__log');
    height = 700;
    act(() => store.send({ type: 'byte', value: 7 }));
    expect(log.scrollTop).toBe(700);
    // A key that moves up reads back too.
    fireEvent.keyDown(log, { key: 'PageUp' });
    expect(log.className).toBe('rehearsal-panel__log rehearsal-panel__log--reading');
  });
});

describe('videos', () => {
  beforeEach(() => {
    // The test's document has no media player.
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockReturnValue();
  });

  // The video's element is made once the panel has been painted: a frame, then a task.
  const findVideo = () =>
    vi.waitFor(() => {
      frameAt(now);
      const video = document.querySelector('video');
      if (!video) throw new Error('no video yet');
      return video;
    });

  it('play from the media route at their volume; a reverse pair plays muted', async () => {
    rehearse([item('intro', { volume: 80, next: 'rev' }), item('rev', { reversed_file: 'videos/r.mp4', volume: 90 })]);
    await act(() => Promise.resolve());
    expect(document.querySelector('.rehearsal-panel__item')).not.toBeNull();
    expect(document.querySelector('video')).toBeNull();
    const video = await findVideo();
    expect(video.getAttribute('src')).toBe('http://127.0.0.1:4000/s/%2Fshow%2Fvideos%2Fintro.mp4');
    expect([video.volume, video.muted]).toEqual([0.8, false]);
    await vi.waitFor(() => expect(HTMLMediaElement.prototype.play).toHaveBeenCalled());
    fireEvent.ended(video);
    const reverse = document.querySelector('video')!;
    expect(reverse).not.toBe(video);
    expect(reverse.muted).toBe(true);
    expect(entries().slice(-2)).toEqual(['0:00.0 next → rev', '0:00.0 reverse companion not played here']);
  });

  it('that cannot be played say why, and the item stays', async () => {
    const { store } = rehearse([item('intro', { next: 'b' }), picture('b')]);
    const video = await findVideo();
    Object.defineProperty(video, 'error', { value: { code: 4, message: '' } });
    fireEvent.error(video);
    expect(text('.rehearsal-panel__media-error')).toBe("Can't play videos/intro.mp4 here: MEDIA_ERR_SRC_NOT_SUPPORTED");
    expect(entries().at(-1)).toBe("0:00.0 can't play videos/intro.mp4: MEDIA_ERR_SRC_NOT_SUPPORTED");
    frameAt(60_000);
    expect(store.get()!.index).toBe(0);
  });

  it('without a media route say so', async () => {
    api.getMediaRoute.mockRejectedValue('no such host service: get_media_route');
    rehearse([item('intro')]);
    await vi.waitFor(() =>
      expect(text('.rehearsal-panel__media-error')).toBe(
        "Can't play videos/intro.mp4 here: no such host service: get_media_route",
      ),
    );
    expect(document.querySelector('video')).toBeNull();
  });
});
