// A still picture for a video, looked up at most once per media URL while the page is open. On
// Linux the web view cannot play videos from the page's media scheme, so there is none; macOS
// and Windows ask the backend; any other host grabs a frame with a video element.

import { useEffect, useState } from 'react';
import { generateVideoThumbnailMacos, generateVideoThumbnailWindows } from '../../bridge/client';

/**
 * undefined: no URL, or the lookup is still running; null: no picture can be had; otherwise the
 * picture's URL (a JPEG data URL from a frame grab, or what a native command answered).
 */
export type VideoThumbnail = string | null | undefined;

export type Host = 'linux' | 'macos' | 'windows' | 'other';

export function detectHost(userAgent: string | undefined): Host {
  if (!userAgent) return 'other';
  if (userAgent.includes('Linux') && !userAgent.includes('Android')) return 'linux';
  if (userAgent.includes('Macintosh')) return 'macos';
  if (userAgent.includes('Windows')) return 'windows';
  return 'other';
}

const host: Host = detectHost(typeof navigator === 'undefined' ? undefined : navigator.userAgent);

/** Finished lookups for the whole page, never emptied: media URL → picture URL or null. */
export const thumbnailCache = new Map<string, string | null>();

const LOG_PREFIX = '[useVideoThumbnail]';

/** The local file path inside a media URL, or null when the URL does not carry one. */
export function filePathFromMediaUrl(url: string): string | null {
  let path: string;
  try {
    path = decodeURIComponent(new URL(url).pathname);
  } catch {
    return null;
  }
  if (path.startsWith('//')) path = path.slice(1);
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  return path;
}

/** A lookup in flight; `cancel` stops delivering its result (and stops a frame grab). */
interface Lookup {
  cancel(): void;
}

function remember(url: string, result: string | null): string | null {
  thumbnailCache.set(url, result);
  return result;
}

function nativeLookup(url: string, which: 'macos' | 'windows', deliver: (result: string | null) => void): Lookup {
  let live = true;
  const filePath = filePathFromMediaUrl(url);
  if (filePath === null) {
    console.error(`${LOG_PREFIX} could not derive file path for ${url}`);
    deliver(remember(url, null));
    return { cancel() {} };
  }
  const generate = which === 'macos' ? generateVideoThumbnailMacos : generateVideoThumbnailWindows;
  generate(filePath).then(
    (answer) => {
      // Cached even when nobody waits any more: the next view asking gets it at once.
      const result = remember(url, answer ?? null);
      if (live) deliver(result);
    },
    (error: unknown) => {
      console.error(`${LOG_PREFIX} native generation failed: ${String(error)} for ${url}`);
      const result = remember(url, null);
      if (live) deliver(result);
    },
  );
  return {
    cancel() {
      live = false;
    },
  };
}

/** Where a frame is taken: 0.1 s in, or the middle of a shorter video. */
export function grabTime(duration: number): number {
  const known = Number.isFinite(duration) && duration > 0 ? duration : 1;
  return Math.min(0.1, known / 2);
}

function frameGrab(url: string, deliver: (result: string | null) => void): Lookup {
  const video = document.createElement('video');
  const fail = (reason: string) => {
    detach();
    console.error(`${LOG_PREFIX} ${reason} for ${url}`);
    deliver(remember(url, null));
  };
  const onLoadedMetadata = () => {
    try {
      video.currentTime = grabTime(video.duration);
    } catch (error) {
      fail(`seek threw: ${String(error)}`);
    }
  };
  const onSeeked = () => {
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth || 160;
    canvas.height = video.videoHeight || 90;
    const context = canvas.getContext('2d');
    if (!context) {
      fail('no canvas context or zero width');
      return;
    }
    let picture: string;
    try {
      context.drawImage(video, 0, 0, canvas.width, canvas.height);
      picture = canvas.toDataURL('image/jpeg', 0.7);
    } catch (error) {
      fail(`toDataURL threw (likely tainted canvas): ${String(error)}`);
      return;
    }
    detach();
    deliver(remember(url, picture));
  };
  const onError = () => {
    const error = video.error;
    fail(
      `video element error: code=${error?.code ?? '?'} message="${error?.message ?? ''}"` +
        ` networkState=${video.networkState} readyState=${video.readyState}`,
    );
  };
  function detach() {
    video.removeEventListener('loadedmetadata', onLoadedMetadata);
    video.removeEventListener('seeked', onSeeked);
    video.removeEventListener('error', onError);
  }

  video.crossOrigin = 'anonymous';
  video.preload = 'auto';
  video.muted = true;
  video.playsInline = true;
  video.addEventListener('loadedmetadata', onLoadedMetadata);
  video.addEventListener('seeked', onSeeked);
  video.addEventListener('error', onError);
  video.src = url;
  video.load();
  return {
    cancel() {
      detach();
      video.removeAttribute('src');
      video.load();
    },
  };
}

function startLookup(url: string, deliver: (result: string | null) => void): Lookup | null {
  switch (host) {
    case 'linux':
      // Known at once; the view already shows it (see below), only the cache learns it here.
      remember(url, null);
      return null;
    case 'macos':
    case 'windows':
      return nativeLookup(url, host, deliver);
    default:
      return frameGrab(url, deliver);
  }
}

/** The picture for the video at `url`; redraws the caller when it arrives. */
export function useVideoThumbnail(url: string | null | undefined): VideoThumbnail {
  const [found, setFound] = useState<{ url: string; result: string | null } | null>(null);

  useEffect(() => {
    if (!url || thumbnailCache.has(url)) return;
    // Lookups are not shared: two views asking at once for an uncached URL each start one.
    const lookup = startLookup(url, (result) => setFound({ url, result }));
    return () => lookup?.cancel();
  }, [url]);

  if (!url) return undefined;
  if (thumbnailCache.has(url)) return thumbnailCache.get(url);
  if (host === 'linux') return null;
  return found?.url === url ? found.result : undefined;
}
