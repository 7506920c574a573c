import type { CanvasPanelProps } from '../../shell/types';

// Placeholder column until the canvas lands; it only takes the shell's inputs.
export function CanvasPanel(_props: CanvasPanelProps) {
  return <div className="canvas-panel" />;
}
