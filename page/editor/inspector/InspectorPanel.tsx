import type { InspectorPanelProps } from '../../shell/types';

// Placeholder column until the inspector lands; it only takes the shell's inputs.
export function InspectorPanel(_props: InspectorPanelProps) {
  return <div className="inspector-panel" />;
}
