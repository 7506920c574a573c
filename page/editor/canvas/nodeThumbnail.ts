// The picture a video node shows: the page-wide thumbnail lookup's image URL, or null while there
// is none (pending or unavailable), in which case the node shows its icon tile.
export function useNodeThumbnail(_videoSrc: string | null): string | null {
  return null;
}
