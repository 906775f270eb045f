import { useMemo } from 'react';

import { extractOutline } from './outline';

/** Mounted only while open, so the outline is not computed when closed. */
export function OutlineDrawer(props: { text: string; onPick(line: number): void }) {
  const entries = useMemo(() => extractOutline(props.text), [props.text]);
  return (
    <nav className="outline" aria-label="大纲">
      {entries.length === 0 ? (
        <p className="outline-empty">
          还没有标题。用 <code>#</code> 开一行，大纲就长出来了。
        </p>
      ) : (
        entries.map((e) => (
          <button
            key={`${e.line}:${e.title}`}
            type="button"
            className={`outline-item level-${e.level}`}
            style={{ paddingLeft: 8 + 14 * (e.level - 1) }}
            title={e.title}
            onClick={() => props.onPick(e.line)}
          >
            {e.title}
          </button>
        ))
      )}
    </nav>
  );
}
