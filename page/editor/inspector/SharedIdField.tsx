import { useState } from 'react';

export interface SharedIdFieldProps {
  /** The element id the row's label points at. */
  inputId: string;
  /** The selected item's id, which another item bears too. */
  id: string;
  /** Whether an item other than the selected one bears this id. */
  borneByOther: (id: string) => boolean;
  /** Answers why the new id was refused, or nothing when it was taken. */
  onRename: (id: string) => string | null | void;
}

/**
 * The id of an item whose id another item shares, as a field that takes a new one. The text is
 * taken on Enter or when the field is left, not on each key: the field would turn read-only the
 * moment a half-typed id happened to be free. An id is taken only when it is not empty, no other
 * item bears it and the editor takes it; otherwise the item keeps its id and the field says why.
 */
export function SharedIdField({ inputId, id, borneByOther, onRename }: SharedIdFieldProps) {
  const [text, setText] = useState(id);
  const [problem, setProblem] = useState<string | null>(null);

  const commit = (explicit: boolean) => {
    // Leaving the field untouched is no attempt to rename.
    if (text === id && !explicit) return;
    if (text === '') setProblem("An id can't be empty.");
    else if (borneByOther(text)) setProblem(`Another item already has the id "${text}".`);
    else setProblem(onRename(text) || null);
  };

  return (
    <>
      <input
        type="text"
        className="inspector-field__id-input"
        id={inputId}
        value={text}
        spellCheck={false}
        aria-invalid={problem !== null}
        onChange={(event) => {
          setText(event.target.value);
          setProblem(null);
        }}
        onBlur={() => commit(false)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') commit(true);
          if (event.key === 'Escape') {
            setText(id);
            setProblem(null);
          }
        }}
      />
      {problem !== null && (
        <span className="inspector-field__error" role="alert">
          {problem}
        </span>
      )}
    </>
  );
}
