import type { LibraryDragPayload } from '../../model/types';

/** The drag data type of a `LibraryDragPayload`, encoded as JSON text. */
export const LIBRARY_DRAG_TYPE = 'application/narvi-item';

/**
 * The library payload carried by a drop, or null for anything else (files from the desktop,
 * text, a payload of another shape).
 */
export function parseLibraryDragPayload(text: string): LibraryDragPayload | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { relativePath, kind } = value as Record<string, unknown>;
  if (typeof relativePath !== 'string' || relativePath === '') return null;
  if (kind !== 'video' && kind !== 'image') return null;
  return { relativePath, kind };
}
