// The formatting toolbar above the editor; every action hands the focus back.
import {
  ArrowCounterClockwise,
  CaretDown,
  CheckSquare,
  Code,
  CodeBlock,
  LinkSimple,
  ListBullets,
  Minus,
  Quotes,
  Table,
  TextB,
  TextH,
  TextItalic,
} from '@phosphor-icons/react';
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';

import type { FormatAction } from './textActions';

const HEADINGS: { action: FormatAction; label: string }[] = [
  { action: 'h1', label: '一级标题' },
  { action: 'h2', label: '二级标题' },
  { action: 'h3', label: '三级标题' },
  { action: 'h4', label: '四级标题' },
];

type Item = { action: FormatAction; title: string; icon: ReactNode } | 'divider';

const ITEMS: Item[] = [
  { action: 'bold', title: '加粗', icon: <TextB size={15} weight="bold" /> },
  { action: 'italic', title: '斜体', icon: <TextItalic size={15} /> },
  { action: 'code', title: '行内代码', icon: <Code size={15} /> },
  'divider',
  { action: 'quote', title: '引用', icon: <Quotes size={15} /> },
  { action: 'bullet', title: '无序列表', icon: <ListBullets size={15} /> },
  { action: 'todo', title: '待办事项', icon: <CheckSquare size={15} /> },
  'divider',
  { action: 'codeBlock', title: '代码块', icon: <CodeBlock size={15} /> },
  { action: 'table', title: '表格', icon: <Table size={15} /> },
  { action: 'link', title: '链接', icon: <LinkSimple size={15} /> },
  { action: 'divider', title: '分割线', icon: <Minus size={15} /> },
  'divider',
];

export function FormatBar(props: { onFormat(action: FormatAction): void; onUndo(): void }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setMenuOpen(false);
      }
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [menuOpen]);

  // Keep the editor's selection: buttons never take the focus on press.
  const keepFocus = (e: MouseEvent) => e.preventDefault();

  return (
    <div className="fmt-bar" role="toolbar" aria-label="格式">
      <div className="fmt-menu-wrap" ref={menuRef}>
        <button
          type="button"
          className="fmt-btn fmt-btn-wide"
          title="标题（H1–H4）"
          aria-label="标题（H1–H4）"
          aria-expanded={menuOpen}
          onMouseDown={keepFocus}
          onClick={() => setMenuOpen((o) => !o)}
        >
          <TextH size={15} />
          <CaretDown size={10} />
        </button>
        {menuOpen && (
          <div className="fmt-menu" role="menu">
            {HEADINGS.map((h, i) => (
              <button
                key={h.action}
                type="button"
                role="menuitem"
                className={`fmt-menu-item level-${i + 1}`}
                onMouseDown={keepFocus}
                onClick={() => {
                  setMenuOpen(false);
                  props.onFormat(h.action);
                }}
              >
                {h.label}
              </button>
            ))}
          </div>
        )}
      </div>
      {ITEMS.map((item, i) =>
        item === 'divider' ? (
          <span key={`d${i}`} className="fmt-divider" aria-hidden="true" />
        ) : (
          <button
            key={item.action}
            type="button"
            className="fmt-btn"
            title={item.title}
            aria-label={item.title}
            onMouseDown={keepFocus}
            onClick={() => props.onFormat(item.action)}
          >
            {item.icon}
          </button>
        ),
      )}
      <button
        type="button"
        className="fmt-btn"
        title="撤销"
        aria-label="撤销"
        onMouseDown={keepFocus}
        onClick={props.onUndo}
      >
        <ArrowCounterClockwise size={15} />
      </button>
    </div>
  );
}
