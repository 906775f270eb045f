import { useLayoutEffect, useRef, useState } from 'react';

import { isDraftPath, stripExt } from '../paths';
import { rowIndent } from '../treeView';
import type { EntryDto } from '../types';

export function RenameBox(props: { entry: EntryDto; depth: number; onCommit(text: string): void; onCancel(): void }) {
  const { entry } = props;
  const initial = !entry.isDir && isDraftPath(entry.path) ? stripExt(entry.name) : entry.name;
  const [text, setText] = useState(initial);
  const inputRef = useRef<HTMLInputElement>(null);
  const settled = useRef(false);

  useLayoutEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);

  const finish = (commit: boolean) => {
    if (settled.current) return;
    settled.current = true;
    if (commit) props.onCommit(text);
    else props.onCancel();
  };

  return (
    <div className="sb-row sb-renaming" style={{ paddingLeft: rowIndent(props.depth) }}>
      <input
        ref={inputRef}
        className="sb-rename"
        value={text}
        aria-label={'重命名 ' + entry.name}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            finish(true);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            finish(false);
          }
        }}
        onBlur={() => finish(true)}
      />
    </div>
  );
}
