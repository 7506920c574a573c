import { memo, useMemo } from 'react';
import { EdgeLabelRenderer, useStore, type EdgeProps } from '@xyflow/react';
import type { GradientEdgeRecord } from './edges';
import { drawnStrokes, edgeLabelPoint, gradientId, gradientUrl } from './edgeGeometry';
import { areaAroundViewOf, sameArea } from './inView';

/** The stroke's style with its dashes started `offset` along (the length cut off before it). */
function dashedFrom<T extends object>(style: T, offset: number): T {
  return offset === 0 ? style : { ...style, strokeDashoffset: offset };
}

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
  const labelAt = useMemo(
    () => edgeLabelPoint({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, curveOffset),
    [sourceX, sourceY, targetX, targetY, curveOffset],
  );
  // A long edge is drawn only where it can be seen (see drawnStrokes).
  const area = useStore(areaAroundViewOf, sameArea);
  const [first, second] = useMemo(
    () => drawnStrokes({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, curveOffset, area),
    [sourceX, sourceY, targetX, targetY, curveOffset, area],
  );
  const pathStyle = useMemo(() => ({ ...style, stroke: gradientUrl(id), fill: 'none' }), [style, id]);
  const firstStyle = useMemo(() => dashedFrom(pathStyle, first.dashOffset), [pathStyle, first.dashOffset]);
  const secondStyle = useMemo(() => dashedFrom(pathStyle, second.dashOffset), [pathStyle, second.dashOffset]);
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
        d={first.d}
        style={firstStyle}
        markerEnd={first.keepsEnd ? markerEnd : undefined}
      />
      <path className="react-flow__edge-path canvas-edge__path" d={second.d} style={secondStyle} />
      {label !== undefined && (
        <EdgeLabelRenderer>
          <div
            className="canvas-edge-label"
            style={{ transform: `translate(-50%, -50%) translate(${labelAt.x}px, ${labelAt.y}px)` }}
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
