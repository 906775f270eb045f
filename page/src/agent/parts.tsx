// Small pieces of the agent panel: the pickers, one action line, the typing dots.
import {
  FileText,
  Globe,
  MagnifyingGlass,
  PencilSimple,
  PlugsConnected,
  Terminal,
  TreeStructure,
  Wrench,
} from '@phosphor-icons/react';
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from 'react';

import type { Beat, ToolAct } from './stream';

const Answer = lazy(() => import('./Answer'));

const ACT_ICONS: Record<ToolAct, ReactNode> = {
  run: <Terminal size={13} />,
  read: <FileText size={13} />,
  edit: <PencilSimple size={13} />,
  search: <MagnifyingGlass size={13} />,
  web: <Globe size={13} />,
  mcp: <PlugsConnected size={13} />,
  task: <TreeStructure size={13} />,
  other: <Wrench size={13} />,
};

export interface MenuItem {
  value: string;
  label: string;
  note?: string;
}

export function Picker(props: {
  title: string;
  chip: string;
  inherited: boolean;
  items: MenuItem[];
  value: string;
  disabled?: boolean;
  onPick(value: string): void;
}) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return (
    <div className="agent-picker" ref={ref}>
      <button
        type="button"
        className={`agent-chip${props.inherited ? ' is-inherited' : ''}`}
        title={props.title}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => setOpen((o) => !o)}
      >
        {props.chip}
      </button>
      {open && (
        <div className="agent-menu" role="menu" aria-label={props.title}>
          {props.items.map((item) => (
            <button
              key={item.value}
              type="button"
              role="menuitemradio"
              aria-checked={item.value === props.value}
              className="agent-menu-item"
              onClick={() => {
                props.onPick(item.value);
                setOpen(false);
              }}
            >
              <span className="agent-menu-check">{item.value === props.value ? '✓' : ''}</span>
              <span className="agent-menu-label">{item.label}</span>
              {item.note && <span className="agent-menu-note">{item.note}</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function BeatRow(props: { beat: Beat; streaming: boolean }) {
  const { beat } = props;
  if (beat.role === 'you') return <div className="agent-you">{beat.text}</div>;
  if (beat.role === 'note') return <div className={`agent-note${beat.bad ? ' is-bad' : ''}`}>{beat.text}</div>;
  if (beat.role === 'tool') {
    return (
      <div className={`agent-tool${beat.bad ? ' is-bad' : ''}`} title={`${beat.verb ?? ''} ${beat.text}`.trim()}>
        {ACT_ICONS[beat.act ?? 'other']}
        <span className="agent-tool-verb">{beat.verb}</span>
        <span className="agent-tool-text">{beat.text}</span>
      </div>
    );
  }
  return (
    <div className="agent-answer">
      <Suspense fallback={<div className="agent-raw">{beat.text}</div>}>
        <Answer text={beat.text} streaming={props.streaming} />
      </Suspense>
    </div>
  );
}

export function Dots() {
  return (
    <span className="agent-dots" aria-hidden="true">
      <i />
      <i />
      <i />
    </span>
  );
}
