import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

export interface MenuBarProps {
  /** The recent play-roots to offer, the open one already left out. */
  recentPlayRoots: readonly string[];
  onOpenPlayRoot: () => void;
  onSave: () => void;
  onOpenRecent: (path: string) => void;
  onExit: () => void;
  onZoomToFit: () => void;
  onRehearseFromStart: () => void;
  onRehearseFromSelected: () => void;
  /** Why a rehearsal cannot start from the start item ("No start item"), or null when it can. */
  rehearseFromStartRefusal: string | null;
  /** Why a rehearsal cannot start from the selected item, or null when it can. */
  rehearseFromSelectedRefusal: string | null;
  onAbout: () => void;
}

type MenuEntry =
  | { kind: 'header'; label: string }
  | { kind: 'action'; label: string; title?: string; disabled?: boolean; run?: () => void };

interface Menu {
  label: string;
  entries: MenuEntry[];
}

export function MenuBar(props: MenuBarProps) {
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const barRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (openMenu === null) return;
    // Capture phase: a panel that stops the press for its own use still closes the menu.
    const onPress = (event: MouseEvent) => {
      if (!barRef.current?.contains(event.target as Node)) setOpenMenu(null);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [openMenu]);

  const recent: MenuEntry[] =
    props.recentPlayRoots.length > 0
      ? props.recentPlayRoots.map((path) => ({
          kind: 'action',
          label: path,
          title: path,
          run: () => props.onOpenRecent(path),
        }))
      : [{ kind: 'action', label: 'No recent play-roots', disabled: true }];

  const menus: Menu[] = [
    {
      label: 'File',
      entries: [
        { kind: 'action', label: 'Open play-root…', run: props.onOpenPlayRoot },
        { kind: 'action', label: 'Save', run: props.onSave },
        { kind: 'header', label: 'Recent play-roots' },
        ...recent,
        { kind: 'action', label: 'Exit', run: props.onExit },
      ],
    },
    {
      label: 'View',
      entries: [
        { kind: 'action', label: 'Zoom to fit', run: props.onZoomToFit },
        {
          kind: 'action',
          label: 'Rehearse from start',
          title: props.rehearseFromStartRefusal ?? undefined,
          disabled: props.rehearseFromStartRefusal !== null,
          run: props.onRehearseFromStart,
        },
        {
          kind: 'action',
          label: 'Rehearse from selected item',
          title: props.rehearseFromSelectedRefusal ?? undefined,
          disabled: props.rehearseFromSelectedRefusal !== null,
          run: props.onRehearseFromSelected,
        },
      ],
    },
    { label: 'Help', entries: [{ kind: 'action', label: 'About', run: props.onAbout }] },
  ];

  return (
    <div className="menu-bar" ref={barRef}>
      {menus.map((menu) => {
        const open = openMenu === menu.label;
        return (
          <div key={menu.label} className="menu-bar__item">
            <button
              type="button"
              className={open ? 'menu-bar__label menu-bar__label--active' : 'menu-bar__label'}
              aria-haspopup="menu"
              aria-expanded={open}
              onClick={() => setOpenMenu(open ? null : menu.label)}
            >
              {menu.label}
            </button>
            {open ? (
              <div className="menu-bar__dropdown" role="menu">
                {menu.entries.map((entry, index) =>
                  entry.kind === 'header' ? (
                    <div key={index} className="menu-bar__dropdown-header">
                      {entry.label}
                    </div>
                  ) : (
                    <button
                      key={index}
                      type="button"
                      role="menuitem"
                      className="menu-bar__dropdown-item"
                      title={entry.title}
                      disabled={entry.disabled}
                      onClick={() => {
                        // Closed on screen before the action runs, which may open a modal dialog.
                        flushSync(() => setOpenMenu(null));
                        entry.run?.();
                      }}
                    >
                      {entry.label}
                    </button>
                  ),
                )}
              </div>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
