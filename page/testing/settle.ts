import { act } from '@testing-library/react';

/** Lets React apply what the last event queued: one turn of the event loop, inside act. */
export async function settle(): Promise<void> {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}
