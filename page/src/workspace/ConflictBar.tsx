// One row per draft that changed on disk while it had unsaved edits.
import { Warning } from '@phosphor-icons/react';

import type { Conflict, DraftDto } from './types';

export function ConflictBar(props: {
  conflicts: Record<string, Conflict>;
  drafts: readonly DraftDto[];
  onKeepMine(id: string): void;
  onTakeDisk(id: string): void;
}) {
  const list = Object.values(props.conflicts);
  if (list.length === 0) return null;
  return (
    <div className="conflict-bar" role="alert">
      {list.map((c) => {
        const name = props.drafts.find((d) => d.id === c.id)?.name ?? c.id;
        return (
          <div className="conflict-row" key={c.id}>
            <Warning size={15} weight="fill" className="conflict-icon" />
            <span className="conflict-text">「{name}」在工作区里被改过了，你这边也有没保存的修改</span>
            <button type="button" className="btn btn-primary btn-sm" onClick={() => props.onKeepMine(c.id)}>
              保留我的
            </button>
            <button type="button" className="btn btn-sm" onClick={() => props.onTakeDisk(c.id)}>
              用磁盘上的
            </button>
          </div>
        );
      })}
    </div>
  );
}
