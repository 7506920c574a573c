import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { getMediaRoute, mediaUrl, routedMediaUrl } from '../../bridge/client';
import {
  clockText,
  isReversePaired,
  isVideo,
  logTime,
  nextMoment,
  pictureElapsed,
  type LogEntry,
  type RehearsalState,
} from '../../model/rehearsal';
import { intKey, type Item } from '../../model/types';
import type { RehearsalStore } from './rehearsalStore';

export interface RehearsalPanelProps {
  playRoot: string;
  store: RehearsalStore;
  onStop: () => void;
}

/** The playing video and the start it belongs to: the frames read its clock. */
interface PlayingVideo {
  element: HTMLVideoElement;
  run: number;
}

/** A media error as the user is told it. */
function mediaErrorText(video: HTMLVideoElement): string {
  const error = video.error;
  if (!error) return 'unknown error';
  const names: Record<number, string> = {
    1: 'MEDIA_ERR_ABORTED',
    2: 'MEDIA_ERR_NETWORK',
    3: 'MEDIA_ERR_DECODE',
    4: 'MEDIA_ERR_SRC_NOT_SUPPORTED',
  };
  const name = names[error.code] ?? `error ${error.code}`;
  return error.message ? `${error.message} (${name})` : name;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The volume a video plays at: its own, 100 where it names none, within 0 to 100. */
function volumeOf(item: Item): number {
  return Math.min(100, Math.max(0, Number(item.volume ?? 100))) / 100;
}

/** The route the videos come from: asked once per panel, answered once per app. */
function useMediaRoute(): { base: string } | { error: string } | null {
  const [route, setRoute] = useState<{ base: string } | { error: string } | null>(null);
  useEffect(() => {
    let gone = false;
    getMediaRoute().then(
      ({ base }) => !gone && setRoute({ base }),
      (error: unknown) => !gone && setRoute({ error: errorText(error) }),
    );
    return () => {
      gone = true;
    };
  }, []);
  return route;
}

/**
 * False until the panel has been painted once. The engine builds a video's player as its element
 * is made, which takes a large part of a frame or more; made after the first paint, the panel and
 * the ring show at once and the video follows.
 */
function usePaintedOnce(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setPainted(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return painted;
}

interface MediaProps {
  playRoot: string;
  state: RehearsalState;
  store: RehearsalStore;
  videoRef: { current: PlayingVideo | null };
}

/** The playing item's picture or video; a new element for every start of an item. */
function RehearsalMedia({ playRoot, state, store, videoRef }: MediaProps) {
  const item = state.items[state.index];
  const { run, paused } = state;
  const route = useMediaRoute();
  // A video's element is made only once the panel has been painted.
  const painted = usePaintedOnce();
  const video = isVideo(item);
  const routeError = video && route && 'error' in route ? route.error : null;

  useEffect(() => {
    if (routeError !== null) store.send({ type: 'mediaError', run, message: routeError });
  }, [routeError, run, store]);

  const element = useRef<HTMLVideoElement | null>(null);
  // Pause holds the media with the item's timers; Resume goes on from the same point.
  useEffect(() => {
    const playing = element.current;
    if (!playing) return;
    if (paused) playing.pause();
    else if (playing.paused && !playing.ended)
      playing.play().catch((error: unknown) => {
        // A pause that came meanwhile is no failure; a media error says more than the refusal.
        if (!(error instanceof DOMException && error.name === 'AbortError'))
          store.send({
            type: 'mediaError',
            run,
            message: playing.error ? mediaErrorText(playing) : errorText(error),
          });
      });
  }, [paused, run, store, route, painted]);

  if (!video)
    return (
      <img
        key={run}
        src={mediaUrl(playRoot, item.file)}
        alt=""
        draggable={false}
        onError={() => store.send({ type: 'mediaError', run, message: 'the picture could not be loaded' })}
      />
    );
  if (!painted || !route || 'error' in route) return null;
  return (
    <video
      key={run}
      src={routedMediaUrl(route.base, playRoot, item.file)}
      playsInline
      preload="auto"
      ref={(node) => {
        element.current = node;
        videoRef.current = node ? { element: node, run } : null;
        if (node) {
          node.volume = volumeOf(item);
          // The companion that plays reversed is the player's; here the file plays without sound.
          node.muted = isReversePaired(item);
        }
      }}
      onEnded={() => store.send({ type: 'mediaEnded', run })}
      onError={(event) => store.send({ type: 'mediaError', run, message: mediaErrorText(event.currentTarget) })}
    />
  );
}

const Entry = memo(function Entry({ entry }: { entry: LogEntry }) {
  return (
    <div className="rehearsal-panel__entry" data-late-ms={entry.lateMs}>
      <span className="rehearsal-panel__time">{logTime(entry.at)}</span> {entry.text}
    </div>
  );
});

/** Whether the trigger at `index` repeats the byte of an earlier one of the item: it never fires. */
function shadowed(item: Item, index: number): boolean {
  const receive = intKey(item.serial_triggers[index].receive);
  return item.serial_triggers.slice(0, index).some((trigger) => intKey(trigger.receive) === receive);
}

/** A byte the field names, or null when its text is no whole number from 0 to 255. */
function byteOf(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isInteger(value) && value >= 0 && value <= 255 ? value : null;
}

/**
 * The rehearsal in the inspector's place: the playing item, its media and clock, the serial line
 * in the user's hands, and the log of everything sent and received. Drawn again only when the
 * rehearsal changes; the clock alone follows every frame, written straight into its element.
 */
export function RehearsalPanel({ playRoot, store, onStop }: RehearsalPanelProps) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  const clockRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<PlayingVideo | null>(null);
  const [byteText, setByteText] = useState('');

  // Every frame the page draws: the clock moves on (the video's by its media), whatever fell due
  // is sent, and the clock's text follows. Where frames come far apart (a busy machine), a timer
  // set for the item's next moment sends it on time all the same.
  useEffect(() => {
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const lengthOf = (element: HTMLVideoElement) =>
      Number.isFinite(element.duration) ? element.duration * 1000 : null;
    /** The playing video of this start, once it can tell its time. */
    const playingVideo = (state: RehearsalState) => {
      const playing = videoRef.current;
      return playing && playing.run === state.run && playing.element.readyState >= 1 ? playing.element : null;
    };
    const tick = (now: number) => {
      const before = store.get();
      if (!before) return null;
      const video = playingVideo(before);
      store.send(
        {
          type: 'tick',
          media: video ? { run: before.run, ms: video.currentTime * 1000, lengthMs: lengthOf(video) } : undefined,
        },
        now,
      );
      const after = store.get();
      clearTimeout(timer);
      const moment = after && nextMoment(after);
      if (after && moment !== null) {
        const item = after.items[after.index];
        const still = isVideo(item) ? playingVideo(after) : null;
        const wait = isVideo(item)
          ? still && !still.paused && still.playbackRate > 0
            ? (moment - still.currentTime * 1000) / still.playbackRate
            : null
          : moment - pictureElapsed(after, now);
        if (wait !== null) timer = setTimeout(() => tick(store.now()), Math.max(0, wait));
      }
      return after;
    };
    const onFrame = () => {
      frame = requestAnimationFrame(onFrame);
      const now = store.now();
      const state = tick(now);
      const clock = clockRef.current;
      if (!state || !clock) return;
      const item = state.items[state.index];
      const video = isVideo(item) ? playingVideo(state) : null;
      const text = isVideo(item)
        ? video
          ? clockText(video.currentTime * 1000, lengthOf(video))
          : clockText(0, null)
        : clockText(pictureElapsed(state, now), state.lengthMs);
      if (clock.textContent !== text) clock.textContent = text;
    };
    frame = requestAnimationFrame(onFrame);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [store]);

  // The log stays on its newest entry unless the user scrolled up to read. While it follows, it is
  // no scroller of the engine's: drawn with composition, a scroller whose content grows at every
  // entry was painted afresh each time and held the canvas's frames by up to a second. The first
  // move up (wheel or key) makes it one, and scrolling back to the end makes it follow again.
  const logRef = useRef<HTMLDivElement>(null);
  const [reading, setReading] = useState(false);
  const log = state?.log;
  useLayoutEffect(() => {
    const element = logRef.current;
    if (element && !reading) element.scrollTop = element.scrollHeight;
  }, [log, reading]);

  if (!state) return null;
  const item = state.items[state.index];
  const byte = byteOf(byteText);
  const receive = () => {
    if (byte !== null) store.send({ type: 'byte', value: byte });
  };

  return (
    <div className="rehearsal-panel">
      <div className="rehearsal-panel__header">Rehearsal</div>
      <div className="rehearsal-panel__body">
        <div className="rehearsal-panel__item" title={item.id}>
          {item.id}
        </div>
        <div className="rehearsal-panel__media">
          <RehearsalMedia playRoot={playRoot} state={state} store={store} videoRef={videoRef} />
        </div>
        {state.mediaError !== null ? (
          <div className="rehearsal-panel__media-error" role="alert">
            {`Can't play ${item.file} here: ${state.mediaError}`}
          </div>
        ) : null}
        <div className="rehearsal-panel__clock" ref={clockRef} />
        {item.serial_triggers.length > 0 ? (
          <div className="rehearsal-panel__triggers">
            {item.serial_triggers.map((trigger, index) => {
              const never = shadowed(item, index);
              return (
                <div key={index} className="rehearsal-panel__trigger-row">
                  <button
                    type="button"
                    className="rehearsal-panel__trigger"
                    disabled={never}
                    onClick={() => store.send({ type: 'byte', value: Number(trigger.receive) })}
                  >
                    {`${intKey(trigger.receive)} → ${trigger.jump_to}`}
                  </button>
                  {never ? (
                    <span className="rehearsal-panel__trigger-note">same byte as an earlier trigger</span>
                  ) : null}
                </div>
              );
            })}
          </div>
        ) : null}
        <div className="rehearsal-panel__line">
          <input
            type="number"
            className="rehearsal-panel__byte"
            aria-label="Byte"
            min={0}
            max={255}
            step={1}
            value={byteText}
            onChange={(event) => setByteText(event.target.value)}
            onKeyDown={(event: KeyboardEvent) => {
              if (event.key === 'Enter') receive();
            }}
          />
          <button type="button" className="rehearsal-panel__receive" disabled={byte === null} onClick={receive}>
            Receive
          </button>
        </div>
        <div className="rehearsal-panel__controls">
          <button
            type="button"
            className="rehearsal-panel__pause"
            onClick={() => store.send({ type: state.paused ? 'resume' : 'pause' })}
          >
            {state.paused ? 'Resume' : 'Pause'}
          </button>
          <button type="button" className="rehearsal-panel__end" onClick={() => store.send({ type: 'endItem' })}>
            End item
          </button>
          <button type="button" className="rehearsal-panel__stop" onClick={onStop}>
            Stop
          </button>
        </div>
        <div
          className={reading ? 'rehearsal-panel__log rehearsal-panel__log--reading' : 'rehearsal-panel__log'}
          ref={logRef}
          role="log"
          tabIndex={0}
          onWheel={(event) => {
            if (reading || event.deltaY >= 0) return;
            const element = event.currentTarget;
            setReading(true);
            element.scrollTop += event.deltaMode === 0 ? event.deltaY : event.deltaY * 16;
          }}
          onKeyDown={(event) => {
            if (!reading && ['ArrowUp', 'PageUp', 'Home'].includes(event.key)) setReading(true);
          }}
          onScroll={(event) => {
            const element = event.currentTarget;
            if (reading && element.scrollTop + element.clientHeight >= element.scrollHeight - 4) setReading(false);
          }}
        >
          {state.dropped > 0 ? (
            <div className="rehearsal-panel__dropped">
              {state.dropped === 1 ? '1 earlier entry dropped' : `${state.dropped} earlier entries dropped`}
            </div>
          ) : null}
          {state.log.map((entry) => (
            <Entry key={entry.key} entry={entry} />
          ))}
        </div>
      </div>
    </div>
  );
}
