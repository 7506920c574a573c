import { act, createEvent, fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import * as client from '../bridge/client';
import { edition, editionLabels } from '../model/edition';
import { answerAsBackendInEachTest, editorProps } from '../testing/editorBridge';
import { EditorShell } from './EditorShell';
import { SummaryStrip } from './SummaryStrip';
import { KEEP_DELAY_MS, KEEP_RETRY_MS } from './unsavedCopy';

vi.mock('../bridge/client');
const api = vi.mocked(client);

answerAsBackendInEachTest(api);

const unkeptMark = () => document.querySelector('.summary-strip__unkept');

describe('the mark of changes that are not being kept', () => {
  it.each<[string, boolean, string | null, string | null]>([
    [
      'with the reason while unsaved changes are not kept',
      true,
      'Not a directory (os error 20)',
      'Unsaved changes are not being kept: Not a directory (os error 20)',
    ],
    ['not while they are kept', true, null, null],
    ['not once nothing is unsaved', false, 'Not a directory (os error 20)', null],
  ])('shows %s', (_case, unsaved, unkept, text) => {
    render(<SummaryStrip playStart="a" unsaved={unsaved} unkept={unkept} />);
    expect(unkeptMark()?.textContent ?? null).toBe(text);
    expect(unkeptMark()?.getAttribute('title') ?? null).toBe(text);
    // A mark of its own, before the unsaved mark, which stays as it is.
    const right = document.querySelector('.summary-strip__right')!;
    expect([...right.children].map((child) => child.className)).toEqual([
      ...(text === null ? [] : ['summary-strip__unkept']),
      ...(unsaved ? ['summary-strip__dirty'] : []),
      'summary-strip__tier',
    ]);
    expect(right.lastElementChild!.textContent).toBe(editionLabels[edition]);
  });

  it('in the editor, comes when a copy fails, stays while the retries fail, and goes when one lands', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    api.keepUnsavedCopy.mockRejectedValue('Not a directory (os error 20)');
    render(<EditorShell {...editorProps()} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(unkeptMark()).toBeNull();
    // An edit: a library file dropped on the canvas (jsdom has no DragEvent; the generic one serves).
    const zone = document.querySelector('.canvas-panel__dropzone')!;
    const dataTransfer = {
      dropEffect: 'none',
      getData: () => '{"relativePath":"videos/b.mp4","kind":"video"}',
      types: ['application/narvi-item'],
    };
    act(() => void fireEvent(zone, createEvent.drop(zone, { dataTransfer })));
    expect(document.querySelector('.summary-strip__dirty')!.textContent).toBe('● unsaved');
    await act(() => vi.advanceTimersByTimeAsync(KEEP_DELAY_MS));
    expect(unkeptMark()!.textContent).toBe('Unsaved changes are not being kept: Not a directory (os error 20)');
    await act(() => vi.advanceTimersByTimeAsync(KEEP_RETRY_MS));
    expect(api.keepUnsavedCopy).toHaveBeenCalledTimes(2);
    expect(unkeptMark()).not.toBeNull();
    api.keepUnsavedCopy.mockResolvedValue(null);
    await act(() => vi.advanceTimersByTimeAsync(KEEP_RETRY_MS));
    expect(unkeptMark()).toBeNull();
    expect(document.querySelector('.summary-strip__dirty')!.textContent).toBe('● unsaved');
  });
});
