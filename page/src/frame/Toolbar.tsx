// The top bar: brand, open draft with its saving dot, and the actions. The bar
// is the window's drag region; its controls and the popover are not.
import { ArrowCircleUp, BookOpen, GearSix, Palette, Robot, Tray } from '@phosphor-icons/react';
import { useEffect, useRef, type ReactNode } from 'react';

import type { ViewMode } from './features';
import { shortcut } from '../platform/platform';

export interface ToolbarProps {
  draftName: string | null;
  saving: boolean;
  /** Why the drafts could not be saved, while that stands. */
  saveError?: string | null;
  viewMode: ViewMode;
  onViewMode(mode: ViewMode): void;
  onSettings(): void;
  onCheatSheet(): void;
  /** Each optional action shows its button only when given. */
  update?: { onOpen(): void };
  typesetting?: { open: boolean; onToggle(): void; onClose(): void; popover: ReactNode };
  agent?: { open: boolean; onToggle(): void };
  exportImage?: { busy: boolean; onRun(): void };
  copy?: { busy: boolean; onRun(): void };
  draftBox?: { onOpen(): void };
  publish?: { onOpen(): void };
}

export function BrandMark() {
  return <img className="brand-mark" src="./favicon.svg" width={22} height={22} alt="" draggable={false} />;
}

function TypesettingButton(props: NonNullable<ToolbarProps['typesetting']>) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const { open, onClose } = props;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!wrapRef.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, onClose]);
  return (
    <div className="popover-anchor no-drag" ref={wrapRef}>
      <button
        type="button"
        className={`btn btn-ghost${open ? ' is-on' : ''}`}
        title="文章主题、排版密度、界面外观"
        aria-expanded={open}
        onClick={props.onToggle}
      >
        <Palette size={15} />
        排版
      </button>
      {open && <div className="popover">{props.popover}</div>}
    </div>
  );
}

export function Toolbar(props: ToolbarProps) {
  return (
    <header className="toolbar" data-drag-region>
      <div className="brand">
        <BrandMark />
        <span className="brand-name">PellEditor</span>
      </div>
      {props.draftName !== null && (
        <div
          className={`toolbar-draft${props.saveError ? ' is-unsaved' : ''}`}
          title={props.saveError ? '没保存上：' + props.saveError : props.saving ? '正在保存…' : '已保存到工作区'}
        >
          <span className="toolbar-sep" aria-hidden="true" />
          <span
            className={`save-dot${props.saveError ? ' is-failed' : props.saving ? ' is-saving' : ''}`}
            aria-hidden="true"
          />
          <span className="toolbar-draft-name">{props.draftName}</span>
        </div>
      )}
      <div className="toolbar-actions">
        {props.update && (
          <button type="button" className="pill-new" title="有新版本可以安装" onClick={props.update.onOpen}>
            <ArrowCircleUp size={14} />
            新版本
          </button>
        )}
        <div className="segmented" role="radiogroup" aria-label="工作区模式">
          {(
            [
              ['split', '对照'],
              ['preview', '预览'],
            ] as const
          ).map(([mode, label]) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={props.viewMode === mode}
              className={props.viewMode === mode ? 'is-on' : ''}
              onClick={() => props.onViewMode(mode)}
            >
              {label}
            </button>
          ))}
        </div>
        {props.typesetting && <TypesettingButton {...props.typesetting} />}
        <button
          type="button"
          className="icon-btn"
          title="设置（公众号凭据）"
          aria-label="设置"
          onClick={props.onSettings}
        >
          <GearSix size={17} />
        </button>
        <button type="button" className="btn btn-ghost" title="Markdown 语法说明" onClick={props.onCheatSheet}>
          <BookOpen size={15} />
          MD 语法
        </button>
        {props.agent && (
          <button
            type="button"
            className={`btn btn-ghost${props.agent.open ? ' is-on' : ''}`}
            title="让本地的 claude / codex 在这个工作区里改稿"
            aria-pressed={props.agent.open}
            onClick={props.agent.onToggle}
          >
            <Robot size={15} />
            Agent
          </button>
        )}
        {props.exportImage && (
          <button
            type="button"
            className="btn"
            title="把整篇正文渲染成一张长图 PNG"
            disabled={props.exportImage.busy}
            onClick={props.exportImage.onRun}
          >
            {props.exportImage.busy ? '渲染中…' : '长图'}
          </button>
        )}
        {props.copy && (
          <button
            type="button"
            className="btn"
            title={`复制为富文本，去公众号编辑器 ${shortcut('V')} 粘贴`}
            disabled={props.copy.busy}
            onClick={props.copy.onRun}
          >
            {props.copy.busy ? '处理中…' : '复制正文'}
          </button>
        )}
        {props.draftBox && (
          <button
            type="button"
            className="icon-btn"
            title="草稿箱：看看公众号上已有哪些草稿"
            aria-label="草稿箱"
            onClick={props.draftBox.onOpen}
          >
            <Tray size={17} />
          </button>
        )}
        {props.publish && (
          <button
            type="button"
            className="btn btn-primary"
            title="换图后直接推进公众号草稿箱"
            onClick={props.publish.onOpen}
          >
            推草稿
          </button>
        )}
      </div>
    </header>
  );
}
