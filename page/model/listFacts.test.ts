import { describe, expect, it } from 'vitest';
import { nodeIdsOf, refIndexOf } from './graph';
import { entriesOf } from './growingMap';
import { createListFacts, itemResolverFor, ListFacts, listFacts, type FactsOf } from './listFacts';

const entry = (id: string, file = `videos/${id}.mp4`) => ({ id, file });

/** The facts worked out for `list` directly, with nothing remembered. */
function fresh(list: readonly { id: string; file: string }[]) {
  const ids = list.map((item) => item.id);
  return {
    refs: refIndexOf(list),
    nodeIds: nodeIdsOf(list),
    files: new Set(list.map((item) => item.file)),
    duplicateIds: [...new Set(ids.filter((id, i) => ids.indexOf(id) !== i))],
  };
}

const factsOf = (list: readonly { id: string; file: string }[], of: FactsOf = listFacts) => {
  const facts = of(list);
  const refs = { byId: entriesOf(facts.refs.byId), byBaseName: entriesOf(facts.refs.byBaseName) };
  return { refs, nodeIds: facts.nodeIds, files: facts.files, duplicateIds: facts.duplicateIds };
};

describe('an editor’s list facts', () => {
  const base = [entry('a'), entry('b'), entry('c', 'images/x.png')];

  it.each<[string, { id: string; file: string }[], { id: string; file: string }[]]>([
    ['an item with a new id added', base, [...base, entry('d')]],
    ['an item sharing an id added', base, [...base, entry('b', 'videos/other.mp4')]],
    ['two added items sharing a new id', base, [...base, entry('d'), entry('d')]],
    ['an item added to a list that shares ids', [...base, entry('a')], [...base, entry('a'), entry('a#1')]],
    [
      'an item whose id is a node id made for a shared id',
      [entry('a'), entry('a')],
      [entry('a'), entry('a'), entry('a#2')],
    ],
    ['an item with a file another item has', base, [...base, entry('e', 'videos/a.mp4')]],
  ])('after %s, equal those worked out afresh', (_name, start, added) => {
    // A list not asked about before, and its facts worked out first, as the editor does; the
    // later list holds its very items and more.
    const of = createListFacts();
    const before = [...start];
    factsOf(before, of);
    const after = [...before, ...added.slice(before.length)];
    expect(of(after)).toBe(of(after));
    expect(factsOf(after, of)).toEqual(fresh(after));
    // Asked about later, the list has the facts its editor found.
    expect(listFacts(after)).toBe(of(after));
  });

  it('are shared by lists that keep every id and file, and not by one that changes a file', () => {
    const of = createListFacts();
    const first = [entry('a'), entry('b')];
    const edited = [first[0], { ...first[1] }];
    expect(of(edited)).toBe(of(first));
    const relinked = [first[0], entry('b', 'videos/elsewhere.mp4')];
    expect(of(relinked)).not.toBe(of(edited));
    expect(factsOf(relinked, of)).toEqual(fresh(relinked));
  });

  it('are each editor’s own: what another asks about never changes how they are found', () => {
    const mine = createListFacts();
    const other = createListFacts();
    const first = [entry('a'), entry('b')];
    mine(first);
    // The other editor, or a test working something out afresh, asks about a list of its own.
    other([entry('x')]);
    listFacts([entry('y')]);
    const dropped = [...first, entry('c')];
    const facts = mine(dropped);
    expect(facts).toEqual(new ListFacts(dropped, { facts: mine(first), length: first.length }));
    expect(factsOf(dropped, mine)).toEqual(fresh(dropped));
    // Outside an editor, a list's facts are worked out for it alone.
    const edited = [first[0], { ...first[1] }];
    expect(listFacts(edited)).not.toBe(listFacts(first));
  });

  it('resolve references by id first, then by file base name', () => {
    const list = [entry('intro', 'videos/clip.mp4'), entry('clip.mp4', 'videos/other.mp4')];
    const resolve = itemResolverFor(list);
    expect(['clip.mp4', 'other.mp4', 'intro', 'gone'].map(resolve)).toEqual(['clip.mp4', 'clip.mp4', 'intro', null]);
  });
});
