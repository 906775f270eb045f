// The agent side pane: pick claude or codex, a model and an effort, talk about
// the open article, watch the agent's steps and answer stream in, stop it,
// and find every conversation of this workspace again in the history.
import {
  ArrowUp,
  ClockCounterClockwise,
  NotePencil,
  Paperclip,
  Sparkle,
  Stop,
  Terminal,
  Trash,
  X,
} from '@phosphor-icons/react';
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';

import { errorText } from '../platform/bridge';
import { openExternal } from '../platform/external';
import type { AgentPanelProps } from '../frame/features';
import { showStatus } from '../platform/status';
import {
  EFFORT_LEVELS,
  historyRows,
  historyTime,
  INSTALL_LINKS,
  KINDS,
  QUICK_PROMPTS,
  SCROLL_SLACK,
} from './conversation';
import { AgentController } from './controller';
import { writeThemeGuide } from './themeRequest';
import './agent.css';

import { BeatRow, Dots, Picker, type MenuItem } from './parts';

export function AgentPanel(props: AgentPanelProps) {
  const { store, state, draft, open, onClose, themeRequest } = props;
  const dir = state.dir ?? '';
  const controller = useMemo(() => new AgentController(dir), [dir]);
  const s = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  const activeId = draft?.id ?? '';

  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);

  const composer = useRef<HTMLTextAreaElement>(null);
  const focusEnd = () => {
    setTimeout(() => {
      const el = composer.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
      el.scrollTop = el.scrollHeight;
    }, 0);
  };

  // Each theme request writes the guide, then seeds the composer.
  const handledRequest = useRef(0);
  useEffect(() => {
    if (themeRequest <= handledRequest.current) return;
    handledRequest.current = themeRequest;
    writeThemeGuide()
      .then((text) => {
        controller.seed(text);
        focusEnd();
      })
      .catch((err) => {
        showStatus(errorText(err) || '写不了主题说明');
        onClose();
      });
  }, [themeRequest, controller, onClose]);

  const shown = controller.shown();
  const missing = controller.missing();
  const busy = missing || s.probing;

  // Scrolling: to the bottom when the view changes; after growth only when close to it.
  const log = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [shown?.key, s.kind, open, s.historyOpen]);
  useLayoutEffect(() => {
    const el = log.current;
    if (!el) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < SCROLL_SLACK) el.scrollTop = el.scrollHeight;
  }, [shown?.lines, s.running]);

  const composing = useRef(false);
  const send = () => void controller.send(activeId, () => store.flush());
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    if (composing.current || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    send();
  };

  const kind = s.kind;
  const modelItems: MenuItem[] = [
    {
      value: '',
      label: '默认',
      note: s.currentModel ? `${kind} 现在配的是 ${s.currentModel}` : `跟着 ${kind} 自己的配置走`,
    },
    ...s.models.map((m) => ({ value: m.id, label: m.label, note: m.id })),
  ];
  const effortItems: MenuItem[] = [
    { value: '', label: '默认', note: `跟着 ${kind} 自己的配置走` },
    ...EFFORT_LEVELS[kind].map((l) => ({ value: l, label: l })),
  ];
  const rows = historyRows(s.sessions);
  const now = new Date();

  const placeholder = s.probing ? '正在找本机的 claude / codex…' : shown?.cliId ? '接着说…' : `让 ${kind} 做点什么`;

  return (
    <aside className="agent-panel" aria-label="Agent">
      <header className="agent-head">
        <div className="agent-title">
          <Sparkle size={15} weight="fill" />
          Agent
        </div>
        <div className="segmented agent-tabs" role="tablist" aria-label="用哪个 agent">
          {KINDS.map((k) => (
            <button
              key={k}
              type="button"
              role="tab"
              aria-selected={k === kind}
              className={k === kind ? 'is-on' : ''}
              disabled={s.running}
              onClick={() => controller.selectKind(k)}
            >
              {k}
            </button>
          ))}
        </div>
        <div className="agent-head-actions">
          <button
            type="button"
            className={`icon-btn${s.historyOpen ? ' is-on' : ''}`}
            title="历史会话"
            aria-pressed={s.historyOpen}
            onClick={() => controller.toggleHistory()}
          >
            <ClockCounterClockwise size={16} />
          </button>
          <button
            type="button"
            className="icon-btn"
            title="新对话"
            disabled={s.running}
            onClick={() => controller.newConversation()}
          >
            <NotePencil size={16} />
          </button>
          <button type="button" className="icon-btn" title="收起" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
      </header>

      {missing && !s.historyOpen && (
        <div className="agent-help">
          {controller.noneInstalled() ? (
            <>
              <div className="agent-help-title">AI 助手还未启用</div>
              <p>不用 AI 也可以正常写作：直接编辑 Markdown、查看公众号预览、复制正文，或配置微信后推送草稿。</p>
              <p>如果想让 AI 帮你润色、写标题或检查文章，任选一个安装并登录即可：</p>
              <div className="agent-help-links">
                {KINDS.map((k) => (
                  <a
                    key={k}
                    href={INSTALL_LINKS[k].url}
                    onClick={(e) => {
                      e.preventDefault();
                      openExternal(INSTALL_LINKS[k].url);
                    }}
                  >
                    {INSTALL_LINKS[k].label}
                  </a>
                ))}
              </div>
            </>
          ) : (
            <>
              <p>
                AI 使用你本机已经登录的 <code>{kind}</code>，PellEditor 不需要再填 API Key。
                请先按官方文档安装并登录，再回到这里；如果已安装但没被找到，运行 <code>which {kind}</code>
                ，把路径填这儿：
              </p>
              <p>任选一个即可：Claude Code 适合日常写作，Codex 也可以直接处理当前草稿。</p>
            </>
          )}
          <div className="agent-bin-row">
            <input
              className="agent-bin"
              value={s.binInput}
              placeholder={`/usr/local/bin/${kind}`}
              spellCheck={false}
              onChange={(e) => controller.setBinInput(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void controller.rememberBin();
              }}
            />
            <button type="button" className="btn btn-sm" onClick={() => void controller.rememberBin()}>
              记住
            </button>
          </div>
          {s.binNote && (
            <p className={`agent-bin-note${s.binNote.ok ? '' : ' is-error'}`} role="status">
              {s.binNote.text}
            </p>
          )}
        </div>
      )}

      <div className="agent-log" ref={log}>
        {s.historyOpen ? (
          <div className="agent-history">
            {rows.length === 0 && <div className="agent-empty-note">还没有聊过什么</div>}
            {rows.map((row) => (
              <div key={row.key} className={`agent-history-row${s.active[row.kind] === row.key ? ' is-active' : ''}`}>
                <button type="button" className="agent-history-open" onClick={() => controller.openRow(row.key)}>
                  <span className="agent-badge">{row.kind}</span>
                  <span className="agent-history-title">{row.title || '（没说什么）'}</span>
                  <span className="agent-history-time">{historyTime(row.updatedAt, now)}</span>
                </button>
                <button
                  type="button"
                  className="icon-btn agent-history-delete"
                  title="删掉这段记录"
                  onClick={() => controller.deleteRow(row.key)}
                >
                  <Trash size={14} />
                </button>
              </div>
            ))}
            <p className="agent-history-foot">
              只收录从这个面板发起的对话。终端里开的那些在 <code>{kind}</code> 自己那儿。
            </p>
          </div>
        ) : !shown || shown.lines.length === 0 ? (
          s.probing ? (
            <div className="agent-empty-note">
              正在找本机的 claude / codex
              <Dots />
            </div>
          ) : (
            <div className="agent-idle">
              <Terminal size={44} weight="thin" />
            </div>
          )
        ) : (
          <div className="agent-lines">
            {shown.lines.map((beat, i) => (
              <BeatRow
                key={i}
                beat={beat}
                streaming={s.running && i === shown.lines.length - 1 && beat.role === 'agent'}
              />
            ))}
            {s.running && (
              <div className="agent-working">
                working
                <Dots />
              </div>
            )}
          </div>
        )}
      </div>

      {!s.historyOpen && (
        <div className="agent-composer">
          {activeId && (
            <div className="agent-context" title={`这轮会告诉它你正在看「${activeId}」`}>
              <Paperclip size={12} />
              {activeId}
            </div>
          )}
          <div className="agent-quick" role="group" aria-label="常用 AI 操作">
            {QUICK_PROMPTS.map((q) => (
              <button
                key={q.label}
                type="button"
                className="btn btn-sm"
                disabled={busy || s.running}
                onClick={() => {
                  controller.setDraft(q.prompt);
                  focusEnd();
                }}
              >
                {q.label}
              </button>
            ))}
          </div>
          <textarea
            ref={composer}
            className="agent-input"
            rows={3}
            value={s.draft}
            placeholder={placeholder}
            disabled={busy}
            onChange={(e) => controller.setDraft(e.target.value)}
            onKeyDown={onKeyDown}
            onCompositionStart={() => {
              composing.current = true;
            }}
            onCompositionEnd={() => {
              setTimeout(() => {
                composing.current = false;
              }, 0);
            }}
          />
          <div className="agent-foot">
            <Picker
              title="用哪个模型"
              chip={s.model || s.currentModel || '默认模型'}
              inherited={!s.model}
              items={modelItems}
              value={s.model}
              onPick={(v) => controller.pickModel(v)}
            />
            <Picker
              title="思考程度"
              chip={s.effort || '思考'}
              inherited={!s.effort}
              items={effortItems}
              value={s.effort}
              onPick={(v) => controller.pickEffort(v)}
            />
            <span className="agent-foot-gap" />
            {s.running ? (
              <button type="button" className="agent-send is-stop" title="停下" onClick={() => controller.stop()}>
                <Stop size={15} weight="fill" />
              </button>
            ) : (
              <button
                type="button"
                className="agent-send"
                title="发送（Enter，Shift + Enter 换行）"
                disabled={!s.draft.trim() || busy}
                onClick={send}
              >
                <ArrowUp size={15} weight="bold" />
              </button>
            )}
          </div>
        </div>
      )}
    </aside>
  );
}
