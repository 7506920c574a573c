import { MenuBar } from './MenuBar';
import { SummaryStrip } from './SummaryStrip';
import { useEditorShell, type EditorShellProps } from './useEditorShell';
import { CanvasPanel } from '../editor/canvas/CanvasPanel';
import { InspectorPanel } from '../editor/inspector/Panel';
import { LibraryPanel } from '../editor/library/LibraryPanel';
import { RehearsalPanel } from '../editor/rehearsal/RehearsalPanel';

/**
 * The editor screen for one opened play-root. It alone changes the document; the panels show it
 * and report what the user did.
 */
export function EditorShell(props: EditorShellProps) {
  const editor = useEditorShell(props);
  return (
    // Inert while another play-root opens: no click and no key (not even in a focused field) may
    // change a document that is about to be replaced.
    <div className="editor-shell" inert={editor.leaving}>
      <MenuBar
        recentPlayRoots={editor.otherRecent}
        onOpenPlayRoot={() => void editor.openPlayRoot()}
        onSave={() => void editor.saveFromMenu()}
        onOpenRecent={(path) => void editor.openRecent(path)}
        onExit={() => void editor.exit()}
        onZoomToFit={editor.zoomToFit}
        onRehearseFromStart={editor.rehearseFromStart}
        onRehearseFromSelected={editor.rehearseFromSelected}
        rehearseFromStartRefusal={editor.rehearseFromStartRefusal}
        rehearseFromSelectedRefusal={editor.rehearseFromSelectedRefusal}
        onAbout={() => void editor.about()}
      />
      <SummaryStrip playStart={editor.playStart} unsaved={editor.unsaved} unkept={editor.unkept} />
      {/* No edit is taken while a close of the window would not ask about it. */}
      <div className="editor-shell__panels" inert={editor.unguarded}>
        {/* While a rehearsal runs nothing may be dropped: it plays what is on screen. */}
        <div className="editor-shell__library" inert={editor.rehearsing}>
          <LibraryPanel {...editor.library} />
        </div>
        <div className="editor-shell__canvas">
          <CanvasPanel {...editor.canvas} />
        </div>
        <div className="editor-shell__inspector">
          {editor.rehearsing ? <RehearsalPanel {...editor.rehearsal} /> : <InspectorPanel {...editor.inspector} />}
        </div>
      </div>
      {editor.savedAt !== null ? (
        <div className="editor-shell__toast" role="status">
          Saved
        </div>
      ) : null}
      {editor.saveErrors !== null ? (
        <div className="editor-shell__error-overlay">
          <div className="editor-shell__error-card" role="alert">
            <strong className="editor-shell__error-title">
              {`Can't save — ${editor.saveErrors.length} blocking issue(s)`}
            </strong>
            <ul className="editor-shell__error-list">
              {editor.saveErrors.map((message, index) => (
                <li key={index}>{message}</li>
              ))}
            </ul>
            <button type="button" className="editor-shell__error-btn" onClick={editor.dismissSaveErrors}>
              OK
            </button>
          </div>
        </div>
      ) : null}
      {editor.leaving ? <div className="editor-shell__busy" aria-busy="true" /> : null}
    </div>
  );
}
