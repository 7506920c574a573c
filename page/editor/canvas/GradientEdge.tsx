import { memo, useMemo } from 'react';
import { EdgeLabelRenderer, type EdgeProps } from '@xyflow/react';
import type { GradientEdgeRecord } from './edges';
import { edgeGeometry, gradientId, gradientUrl } from './edgeGeometry';

function GradientEdgeView({
  id,
  sourceX,
  sourceY,
  targetX,
  targetY,
  data,
  style,
  markerEnd,
}: EdgeProps<GradientEdgeRecord>) {
  const curveOffset = data?.curveOffset ?? 0;
  const geometry = useMemo(
    () => edgeGeometry({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, curveOffset),
    [sourceX, sourceY, targetX, targetY, curveOffset],
  );
  const pathStyle = useMemo(() => ({ ...style, stroke: gradientUrl(id), fill: 'none' }), [style, id]);
  const label = data?.label;

  return (
    <>
      <defs>
        {/* In canvas coordinates, so the fade runs from source to target whatever the path's bend. */}
        <linearGradient
          id={gradientId(id)}
          gradientUnits="userSpaceOnUse"
          x1={sourceX}
          y1={sourceY}
          x2={targetX}
          y2={targetY}
        >
          <stop offset="0%" style={{ stopColor: data?.startColor }} />
          <stop offset="100%" style={{ stopColor: data?.endColor }} />
        </linearGradient>
      </defs>
      <path
        className="react-flow__edge-path canvas-edge__path"
        d={geometry.firstPath}
        style={pathStyle}
        markerEnd={markerEnd}
      />
      <path className="react-flow__edge-path canvas-edge__path" d={geometry.secondPath} style={pathStyle} />
      {label !== undefined && (
        <EdgeLabelRenderer>
          <div
            className="canvas-edge-label"
            style={{ transform: `translate(-50%, -50%) translate(${geometry.label.x}px, ${geometry.label.y}px)` }}
          >
            {label}
          </div>
        </EdgeLabelRenderer>
      )}
    </>
  );
}

/** An arrow that fades from its source's colour to its target's, its head near the source. */
export const GradientEdge = memo(GradientEdgeView);
