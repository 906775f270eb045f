// Guesses which draft ids were renamed or moved between two id lists, so the
// editor can keep a draft's state (cursor, undo history, scroll) across a
// rename. A wrong guess is harmless: a state is only reused when its text is
// exactly the draft's text.

function lastSegment(id: string): string {
  const i = id.lastIndexOf('/');
  return i < 0 ? id : id.slice(i + 1);
}

export function pairRenamed(prev: readonly string[], next: readonly string[]): Map<string, string> {
  const nextSet = new Set(next);
  const prevSet = new Set(prev);
  const gone = prev.filter((id) => !nextSet.has(id));
  const added = next.filter((id) => !prevSet.has(id));
  const pairs = new Map<string, string>();
  if (gone.length === 0 || added.length === 0) return pairs;
  if (gone.length === 1 && added.length === 1) {
    pairs.set(gone[0], added[0]);
    return pairs;
  }
  // Several at once (a folder renamed or moved): the file names stay the same.
  for (const old of gone) {
    const name = lastSegment(old);
    const candidates = added.filter((id) => lastSegment(id) === name);
    if (candidates.length === 1) pairs.set(old, candidates[0]);
  }
  return pairs;
}
