import type { LibraryPanelProps } from '../../shell/types';

// Placeholder column until the library lands; it only takes the shell's inputs.
export function LibraryPanel(_props: LibraryPanelProps) {
  return <div className="library-panel" />;
}
