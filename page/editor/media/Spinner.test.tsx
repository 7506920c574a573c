import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Spinner, TURN_MS } from './Spinner';

describe('the spinner', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it('turns with the page’s frames, once every turn time at constant speed, and stops asking for frames once gone', () => {
    let waiting = new Map<number, FrameRequestCallback>();
    let next = 1;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
      waiting.set(next, callback);
      return next++;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => waiting.delete(id));
    const frame = (now: number) => {
      const due = waiting;
      waiting = new Map();
      for (const callback of due.values()) callback(now);
    };

    const { container, unmount } = render(<Spinner className="loading-screen__spinner" />);
    const ring = container.querySelector<HTMLElement>('.loading-screen__spinner')!;
    expect(ring.getAttribute('aria-hidden')).toBe('true');
    const turns: [number, string][] = [
      [TURN_MS / 4, 'rotate(90deg)'],
      [TURN_MS / 2, 'rotate(180deg)'],
      [TURN_MS * 3 + TURN_MS / 8, 'rotate(45deg)'],
    ];
    for (const [now, transform] of turns) {
      frame(now);
      expect(ring.style.transform).toBe(transform);
    }
    unmount();
    expect(waiting.size).toBe(0);
  });
});
