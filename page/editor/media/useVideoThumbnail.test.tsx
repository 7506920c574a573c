import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectHost, filePathFromMediaUrl, grabTime } from './useVideoThumbnail';
import { settle } from '../../testing/settle';

vi.mock('../../bridge/client');

const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36',
  macos: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36',
};

describe('host detection', () => {
  it.each([
    [UA.linux, 'linux'],
    [UA.android, 'other'],
    [UA.macos, 'macos'],
    [UA.windows, 'windows'],
    ['Mozilla/5.0 (X11; Linux; Macintosh)', 'linux'],
    ['', 'other'],
    [undefined, 'other'],
  ])('%j → %s', (userAgent, host) => {
    expect(detectHost(userAgent)).toBe(host);
  });
});

describe('filePathFromMediaUrl', () => {
  it.each([
    ['asset://localhost/%2Fsrv%2Fmedia%2Fa.mp4', '/srv/media/a.mp4'],
    ['asset://localhost/C%3A%5Cmedia%5Ca.mp4', 'C:\\media\\a.mp4'],
    ['asset://localhost/%2Fshow%20%231%20100%25%2F%C3%A9t%C3%A9.mp4', '/show #1 100%/été.mp4'],
    ['https://asset.localhost/%2FUsers%2Fme%2Fa.mp4', '/Users/me/a.mp4'],
    ['not a url', null],
    ['asset://localhost/%E0%A4%A', null],
  ])('%s → %j', (url, path) => {
    expect(filePathFromMediaUrl(url)).toBe(path);
  });
});

describe('grab time', () => {
  it.each([
    [10, 0.1],
    [0.2, 0.1],
    [0.1, 0.05],
    [0, 0.1],
    [Number.NaN, 0.1],
    [Number.POSITIVE_INFINITY, 0.1],
  ])('a video of %s s is grabbed at %s s', (duration, at) => {
    expect(grabTime(duration)).toBe(at);
  });
});

// Each host is a fresh page: the module reads the user agent once and starts with an empty cache.
async function loadFor(userAgent: string) {
  vi.resetModules();
  vi.clearAllMocks();
  vi.stubGlobal('navigator', { userAgent });
  const thumbnails = await import('./useVideoThumbnail');
  const client = vi.mocked(await import('../../bridge/client'));
  return { ...thumbnails, client };
}

const URL_A = 'asset://localhost/%2Fshow%2Fvideos%2Fa.mp4';
const URL_B = 'asset://localhost/%2Fshow%2Fvideos%2Fb.mp4';

let logged: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('on Linux', () => {
  it('is unavailable at once, calls nothing and caches it', async () => {
    const { useVideoThumbnail, thumbnailCache, client } = await loadFor(UA.linux);
    const { result } = renderHook(({ url }) => useVideoThumbnail(url), {
      initialProps: { url: URL_A as string | null },
    });
    expect(result.current).toBeNull();
    expect(thumbnailCache.get(URL_A)).toBeNull();
    expect(client.generateVideoThumbnailMacos).not.toHaveBeenCalled();
    expect(client.generateVideoThumbnailWindows).not.toHaveBeenCalled();
    expect(logged).not.toHaveBeenCalled();
  });

  it('gives nothing for no URL', async () => {
    const { useVideoThumbnail, thumbnailCache } = await loadFor(UA.linux);
    const { result } = renderHook(() => useVideoThumbnail(null));
    expect(result.current).toBeUndefined();
    expect(thumbnailCache.size).toBe(0);
  });
});

describe('native path', () => {
  it.each([
    ['macOS', UA.macos, 'generateVideoThumbnailMacos'],
    ['Windows', UA.windows, 'generateVideoThumbnailWindows'],
  ] as const)(
    'on %s asks the backend once with the file path and caches the answer',
    async (_host, userAgent, command) => {
      const { useVideoThumbnail, thumbnailCache, client } = await loadFor(userAgent);
      client[command].mockResolvedValue('data:image/jpeg;base64,AAAA');
      const first = renderHook(() => useVideoThumbnail(URL_A));
      expect(first.result.current).toBeUndefined();
      await settle();
      expect(first.result.current).toBe('data:image/jpeg;base64,AAAA');
      expect(client[command]).toHaveBeenCalledExactlyOnceWith('/show/videos/a.mp4');
      expect(thumbnailCache.get(URL_A)).toBe('data:image/jpeg;base64,AAAA');

      const second = renderHook(() => useVideoThumbnail(URL_A));
      expect(second.result.current).toBe('data:image/jpeg;base64,AAAA');
      expect(client[command]).toHaveBeenCalledTimes(1);
    },
  );

  it.each<[string, () => Promise<string | null>, string | null]>([
    ['an answer of none', () => Promise.resolve(null), null],
    [
      'a failure',
      () => Promise.reject('helper crashed'),
      `[useVideoThumbnail] native generation failed: helper crashed for ${URL_A}`,
    ],
  ])('turns %s into unavailable, cached', async (_case, answer, log) => {
    const { useVideoThumbnail, thumbnailCache, client } = await loadFor(UA.macos);
    client.generateVideoThumbnailMacos.mockImplementation(answer);
    const { result } = renderHook(() => useVideoThumbnail(URL_A));
    await settle();
    expect(result.current).toBeNull();
    expect(thumbnailCache.get(URL_A)).toBeNull();
    if (log) expect(logged).toHaveBeenCalledExactlyOnceWith(log);
    else expect(logged).not.toHaveBeenCalled();
  });

  it('gives unavailable for a URL without a file path, without calling the backend', async () => {
    const { useVideoThumbnail, client } = await loadFor(UA.windows);
    const { result } = renderHook(() => useVideoThumbnail('::'));
    await settle();
    expect(result.current).toBeNull();
    expect(client.generateVideoThumbnailWindows).not.toHaveBeenCalled();
    expect(logged).toHaveBeenCalledExactlyOnceWith('[useVideoThumbnail] could not derive file path for ::');
  });

  it('fills the cache but does not deliver to a view that moved on', async () => {
    const { useVideoThumbnail, thumbnailCache, client } = await loadFor(UA.macos);
    let answerA!: (value: string) => void;
    client.generateVideoThumbnailMacos.mockImplementation((path) =>
      path.endsWith('a.mp4') ? new Promise((resolve) => (answerA = resolve)) : Promise.resolve('pic-b'),
    );
    const { result, rerender } = renderHook(({ url }) => useVideoThumbnail(url), { initialProps: { url: URL_A } });
    rerender({ url: URL_B });
    await settle();
    expect(result.current).toBe('pic-b');
    answerA('pic-a');
    await settle();
    expect(result.current).toBe('pic-b');
    expect(thumbnailCache.get(URL_A)).toBe('pic-a');
  });
});

describe('frame grab', () => {
  /** A video element whose metadata, seek and error the test plays out. */
  function fakeMedia(size: { width: number; height: number; duration: number }) {
    const seeks: number[] = [];
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const videos: HTMLVideoElement[] = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
      const element = create(tag, options);
      if (tag === 'video') {
        const video = element as HTMLVideoElement;
        Object.defineProperties(video, {
          duration: { get: () => size.duration },
          videoWidth: { get: () => size.width },
          videoHeight: { get: () => size.height },
          currentTime: { get: () => seeks.at(-1) ?? 0, set: (value: number) => seeks.push(value) },
        });
        videos.push(video);
      }
      return element;
    });
    const drawn: { width: number; height: number }[] = [];
    const context = {
      drawImage: vi.fn((_source: unknown, _x: number, _y: number, width: number, height: number) =>
        drawn.push({ width, height }),
      ),
    };
    const getContext = vi
      .spyOn(HTMLCanvasElement.prototype, 'getContext')
      .mockImplementation(() => context as unknown as CanvasRenderingContext2D);
    const toDataURL = vi
      .spyOn(HTMLCanvasElement.prototype, 'toDataURL')
      .mockReturnValue('data:image/jpeg;base64,FRAME');
    return { seeks, load, videos, drawn, getContext, toDataURL };
  }

  it('seeks into the first tenth of a second and encodes one JPEG frame', async () => {
    const { useVideoThumbnail, thumbnailCache } = await loadFor('SomeBrowser/1.0');
    const media = fakeMedia({ width: 0, height: 0, duration: 0.1 });
    const { result } = renderHook(() => useVideoThumbnail(URL_A));
    const [video] = media.videos;
    expect(video.getAttribute('src')).toBe(URL_A);
    expect([video.crossOrigin, video.preload, video.muted, video.playsInline]).toEqual([
      'anonymous',
      'auto',
      true,
      true,
    ]);
    expect(media.load).toHaveBeenCalled();
    act(() => void video.dispatchEvent(new Event('loadedmetadata')));
    expect(media.seeks).toEqual([0.05]);
    act(() => void video.dispatchEvent(new Event('seeked')));
    expect(media.drawn).toEqual([{ width: 160, height: 90 }]);
    expect(media.toDataURL).toHaveBeenCalledWith('image/jpeg', 0.7);
    expect(result.current).toBe('data:image/jpeg;base64,FRAME');
    expect(thumbnailCache.get(URL_A)).toBe('data:image/jpeg;base64,FRAME');
  });

  it.each<[string, (media: ReturnType<typeof fakeMedia>, video: HTMLVideoElement) => void, string]>([
    [
      'a video element error',
      (_media, video) => {
        Object.defineProperty(video, 'error', { get: () => ({ code: 4, message: 'unsupported' }) });
        video.dispatchEvent(new Event('error'));
      },
      'video element error: code=4 message="unsupported" networkState=0 readyState=0',
    ],
    [
      'no drawing context',
      (media, video) => {
        media.getContext.mockReturnValue(null);
        video.dispatchEvent(new Event('seeked'));
      },
      'no canvas context or zero width',
    ],
    [
      'a tainted canvas',
      (media, video) => {
        media.toDataURL.mockImplementation(() => {
          throw new Error('SecurityError');
        });
        video.dispatchEvent(new Event('seeked'));
      },
      'toDataURL threw (likely tainted canvas): Error: SecurityError',
    ],
  ])('ends %s as unavailable, logged once and cached', async (_case, failure, reason) => {
    const { useVideoThumbnail, thumbnailCache } = await loadFor('SomeBrowser/1.0');
    const media = fakeMedia({ width: 640, height: 360, duration: 12 });
    const { result } = renderHook(() => useVideoThumbnail(URL_A));
    act(() => failure(media, media.videos[0]));
    expect(result.current).toBeNull();
    expect(thumbnailCache.get(URL_A)).toBeNull();
    expect(logged).toHaveBeenCalledExactlyOnceWith(`[useVideoThumbnail] ${reason} for ${URL_A}`);

    // A second request gives unavailable at once, without a new attempt.
    const again = renderHook(() => useVideoThumbnail(URL_A));
    expect(again.result.current).toBeNull();
    expect(media.videos).toHaveLength(1);
  });

  it('stops an abandoned grab, which fills nothing', async () => {
    const { useVideoThumbnail, thumbnailCache } = await loadFor('SomeBrowser/1.0');
    const media = fakeMedia({ width: 640, height: 360, duration: 12 });
    const { unmount } = renderHook(() => useVideoThumbnail(URL_A));
    const [video] = media.videos;
    unmount();
    expect(video.hasAttribute('src')).toBe(false);
    video.dispatchEvent(new Event('loadedmetadata'));
    video.dispatchEvent(new Event('seeked'));
    expect(media.seeks).toEqual([]);
    expect(thumbnailCache.has(URL_A)).toBe(false);
  });
});
