import { memo, useState } from 'react';
import { Handle, Position, type NodeProps } from '@xyflow/react';
import type { ItemNode } from './nodes';
import { useVideoThumbnail } from '../media/useVideoThumbnail';

function PlaylistItemNodeView({ data }: NodeProps<ItemNode>) {
  const isVideo = data.itemType === 'video';
  // A video without a thumbnail (pending or unavailable) shows the icon tile.
  const thumbnail = useVideoThumbnail(isVideo ? data.mediaSrc : null);
  const picture = isVideo ? (thumbnail ?? null) : data.mediaSrc;
  // An image that cannot be loaded (a missing file) shows the icon tile, not a broken picture.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const showPicture = picture !== null && picture !== failedSrc;

  let className = 'canvas-node';
  if (data.isPlayStart) className += ' canvas-node--play-start';
  if (data.isSelected) className += ' canvas-node--selected';
  if (data.isPlaying) className += ' canvas-node--playing';

  return (
    <div className={className}>
      <Handle type="target" position={Position.Top} isConnectable={false} />
      {showPicture ? (
        <img
          className="canvas-node__thumb"
          src={picture}
          alt=""
          draggable={false}
          onError={() => setFailedSrc(picture)}
        />
      ) : (
        <div className="canvas-node__icon">{isVideo ? '🎬' : '🖼️'}</div>
      )}
      <div className="canvas-node__label">{data.label}</div>
      {data.isPlayStart && <div className="canvas-node__badge canvas-node__badge--start">▶ start</div>}
      {data.isReversePaired && <div className="canvas-node__badge canvas-node__badge--reverse">⏪ reverse</div>}
      <Handle type="source" position={Position.Bottom} isConnectable={false} />
    </div>
  );
}

/** One playlist item on the canvas; drawn again only when its own data changes. */
export const PlaylistItemNode = memo(PlaylistItemNodeView);
