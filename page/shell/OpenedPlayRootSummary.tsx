import { useMemo } from 'react';
import type { EditorShellProps } from './types';
import { validatePlaylist } from '../editor/validation';

/**
 * A plain summary of the opened play-root, shown where the editor goes; it takes exactly the
 * editor's inputs.
 */
export function OpenedPlayRootSummary({
  playRoot,
  scan,
  playlist,
  recentPlayRoots,
  onOpenPlayRoot,
  onOpenRecentPath,
}: EditorShellProps) {
  const issues = useMemo(() => validatePlaylist(playlist, scan), [playlist, scan]);
  const blockingCount = issues.filter((issue) => issue.severity === 'blocking').length;
  const otherRecent = recentPlayRoots.filter((path) => path !== playRoot);

  return (
    <div className="opened-play-root">
      <div className="opened-play-root__card">
        <h1 className="opened-play-root__title">Opened play-root</h1>
        <code className="opened-play-root__path">{playRoot}</code>
        <dl className="opened-play-root__facts">
          <dt>Start item</dt>
          <dd className="opened-play-root__start">{playlist.play_start || '(not set)'}</dd>
          <dt>Items</dt>
          <dd className="opened-play-root__item-count">{playlist.playlist.length}</dd>
          <dt>Videos</dt>
          <dd className="opened-play-root__video-count">{scan.videos.length}</dd>
          <dt>Images</dt>
          <dd className="opened-play-root__image-count">{scan.images.length}</dd>
          <dt>Blocking issues</dt>
          <dd className="opened-play-root__blocking-count">{blockingCount}</dd>
          <dt>Warnings</dt>
          <dd className="opened-play-root__warning-count">{issues.length - blockingCount}</dd>
        </dl>
        {issues.length > 0 ? (
          <ul className="opened-play-root__issues">
            {issues.map((issue, index) => (
              <li key={index} className={`opened-play-root__issue opened-play-root__issue--${issue.severity}`}>
                {issue.message}
              </li>
            ))}
          </ul>
        ) : null}
        <h2 className="opened-play-root__heading">Recent play-roots</h2>
        {otherRecent.length > 0 ? (
          <ul className="opened-play-root__recent">
            {otherRecent.map((path, index) => (
              <li key={index}>
                <button type="button" className="opened-play-root__recent-btn" onClick={() => void onOpenRecentPath(path)}>
                  {path}
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p className="opened-play-root__no-recent">No recent play-roots</p>
        )}
        <button type="button" className="opened-play-root__open-btn" onClick={onOpenPlayRoot}>
          Open play-root…
        </button>
      </div>
    </div>
  );
}
