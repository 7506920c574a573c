import { useEffect, useRef } from 'react';

/** How long the ring takes to turn once, in milliseconds. */
export const TURN_MS = 800;

/**
 * A ring that turns once every `TURN_MS` at constant speed, for as long as it is shown. The page
 * turns it at each of its frames rather than leaving it to a CSS animation: with composition on
 * and no GPU, the compositor drew the animation's frames on the CPU right through the editor's
 * first build, which it held back by half a second on two cores. Turned by the page, the ring
 * stands still while the page is busy, as it always does without composition.
 */
export function Spinner({ className }: { className: string }) {
  const ring = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let frame = requestAnimationFrame(function turn(now: number) {
      ring.current?.style.setProperty('transform', `rotate(${((now % TURN_MS) / TURN_MS) * 360}deg)`);
      frame = requestAnimationFrame(turn);
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return <div className={className} ref={ring} aria-hidden="true" />;
}
