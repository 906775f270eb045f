// "推草稿": title, digest, cover and the account's publishing defaults, the
// local checks, then the push with its progress.
import { CheckCircle, Circle, XCircle } from '@phosphor-icons/react';
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';

import { isConfigured, updateAccount } from '../frame/account';
import type { PublishDialogProps } from '../frame/features';
import { Modal } from '../frame/Modal';
import { clearStatus, showStatus } from '../platform/status';
import { prepareImage } from '../workspace/imageIntake';
import { buildHtml, defaultTitle } from './article';
import { CHECK_ITEMS, MARK_WORDS, UNCHECKED, marksAfterLocal, type CheckMarks } from '../wechat/checkList';
import { checkConnection } from '../wechat/client';
import { coverStore } from './coverStore';
import { messageOf } from '../wechat/errors';
import {
  AUTHOR_MAX,
  DIGEST_MAX,
  TITLE_MAX,
  checksFailure,
  localChecks,
  publishWithRecovery,
  sizeReport,
  successToast,
} from '../wechat/publish';
import { useAccount } from './useAccount';
import './wechat.css';

type Result = { kind: 'ok' | 'warn' | 'error'; text: string } | null;

const MARK_ICONS = { pending: Circle, pass: CheckCircle, fail: XCircle } as const;

export function PublishDialog(props: PublishDialogProps) {
  const { target } = props;
  const account = useAccount();
  const cover = useSyncExternalStore(coverStore.subscribe, coverStore.get, coverStore.get);
  const [initialTitle] = useState(() => defaultTitle(props));
  const [title, setTitle] = useState(() => target?.title ?? initialTitle);
  const [digest, setDigest] = useState(() => target?.digest ?? '');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState('');
  const [result, setResult] = useState<Result>(null);
  const [marks, setMarks] = useState<CheckMarks>(UNCHECKED);
  const fileRef = useRef<HTMLInputElement>(null);
  const ctxRef = useRef(props);
  ctxRef.current = props;
  const configured = isConfigured(account);

  // A new target (or none) starts the fields over.
  const targetKey = target ? target.mediaId + '#' + target.index : '';
  const targetRef = useRef(target);
  targetRef.current = target;
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    setTitle(targetRef.current?.title ?? defaultTitle(ctxRef.current));
    setDigest(targetRef.current?.digest ?? '');
    setResult(null);
    setProgress('');
  }, [targetKey]);

  // Marks describe the text they checked: an edit leaves them unchecked again.
  useEffect(() => setMarks(UNCHECKED), [title, cover, account.author]);

  const pickCover = async (file: File | undefined) => {
    if (!file) return;
    try {
      coverStore.set({ dataUrl: await prepareImage(file), name: file.name });
    } catch {
      setResult({ kind: 'error', text: '封面图读取失败' });
    }
  };

  const publish = async () => {
    if (!configured) {
      setResult({ kind: 'error', text: '还没填公众号凭据 —— 去「设置」里填 AppID 与 AppSecret' });
      return;
    }
    setBusy(true);
    setResult(null);
    // The last push's toast would cover this attempt's result line.
    clearStatus();
    try {
      const html = await buildHtml(ctxRef.current);
      const problems = localChecks({
        title,
        html,
        author: String(account.author ?? ''),
        hasCover: cover !== null,
        hasTarget: target !== null,
      });
      const local = marksAfterLocal(problems);
      setMarks(local);
      if (problems.length > 0) {
        setResult({ kind: 'error', text: checksFailure(problems) });
        return;
      }
      setProgress('正在检查微信连接…');
      const check = await checkConnection(account).catch((err: unknown) => {
        setMarks({ ...local, wechat: 'fail' });
        throw err;
      });
      setMarks({ ...local, wechat: check.canPublish ? 'pass' : 'fail' });
      if (!check.canPublish) throw new Error(check.message);
      const r = await publishWithRecovery(account, {
        title,
        html,
        digest,
        cover,
        target: target
          ? { mediaId: target.mediaId, index: target.index, thumbMediaId: target.thumbMediaId, title: target.title }
          : null,
        onProgress: setProgress,
      });
      setProgress('');
      console.info('草稿 media_id', r.mediaId);
      showStatus(successToast(r));
      const report = sizeReport(r.roundTrip);
      if (report) setResult(report);
      else props.onClose();
    } catch (err) {
      setProgress('');
      setResult({ kind: 'error', text: messageOf(err) || '推送失败' });
    } finally {
      setBusy(false);
    }
  };

  const label = target ? '更新公众号草稿' : '推送到公众号草稿箱';
  return (
    <Modal label={label} onClose={props.onClose} busy={busy} className="publish-dialog">
      <header className="modal-head">
        <h2>{target ? '更新草稿' : '推送到草稿箱'}</h2>
        <button type="button" className="icon-btn" aria-label="关闭" disabled={busy} onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="modal-body">
        <section className="settings-section">
          <h3>推到哪里</h3>
          {target ? (
            <div className="publish-where">
              <span className="publish-badge">覆盖</span>
              <span className="publish-target-title">{target.title || '（无标题）'}</span>
              <button type="button" className="btn btn-sm" disabled={busy} onClick={props.onClearTarget}>
                改为新建
              </button>
            </div>
          ) : (
            <div className="publish-where">
              <span className="note publish-hint">在草稿箱里新建一篇</span>
              <button type="button" className="btn btn-sm" disabled={busy} onClick={props.onOpenDraftBox}>
                改为更新已有草稿
              </button>
            </div>
          )}
        </section>

        <section className="settings-section">
          <h3>这一篇</h3>
          <label className="field">
            <span className="field-label">标题</span>
            <input
              className="publish-title"
              type="text"
              value={title}
              maxLength={TITLE_MAX}
              placeholder="必填，最多 32 字"
              onChange={(e) => setTitle(e.target.value)}
            />
          </label>
          <label className="field">
            <span className="field-label">摘要</span>
            <input
              className="publish-digest"
              type="text"
              value={digest}
              maxLength={DIGEST_MAX}
              placeholder="留空则取正文开头"
              onChange={(e) => setDigest(e.target.value)}
            />
          </label>
          <div className="field publish-cover">
            <span className="field-label">封面</span>
            <input
              ref={fileRef}
              className="publish-cover-file"
              type="file"
              accept="image/*"
              hidden
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                void pickCover(file);
              }}
            />
            {cover && <img className="publish-cover-thumb" src={cover.dataUrl} alt="封面预览" />}
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => fileRef.current?.click()}>
              {cover ? '换一张' : '选择封面'}
            </button>
            {cover ? (
              <button type="button" className="link-btn" disabled={busy} onClick={() => coverStore.set(null)}>
                {target ? '改用草稿原封面' : '改用正文第一张图'}
              </button>
            ) : (
              <span className="note publish-hint">{target ? '不选则保留草稿原封面' : '不选则用正文第一张图'}</span>
            )}
          </div>
        </section>

        <section className="settings-section">
          <h3>推给哪个号</h3>
          <div className="publish-where">
            <span className={`account-dot${configured ? ' is-ok' : ''}`} aria-hidden="true" />
            {configured ? (
              <span className="publish-account">
                <code>{account.appid}</code> 凭据已配置
              </span>
            ) : (
              <span className="publish-account">还没填凭据，推不上去</span>
            )}
            <button type="button" className="btn btn-sm" disabled={busy} onClick={props.onOpenSettings}>
              {configured ? '改凭据' : '去填'}
            </button>
          </div>
        </section>

        <section className="settings-section">
          <h3>发布设置</h3>
          <label className="field">
            <span className="field-label">作者</span>
            <input
              className="publish-author"
              type="text"
              value={String(account.author ?? '')}
              maxLength={AUTHOR_MAX}
              placeholder="可空，最多 16 字"
              onChange={(e) => updateAccount({ author: e.target.value })}
            />
          </label>
          <label className="field">
            <span className="field-label">原文链接</span>
            <input
              className="publish-source"
              type="text"
              value={String(account.sourceUrl ?? '')}
              placeholder="可空，显示为「阅读原文」"
              onChange={(e) => updateAccount({ sourceUrl: e.target.value.trim() })}
            />
          </label>
          <label className="field publish-check">
            <input
              type="checkbox"
              checked={account.openComment !== false}
              onChange={(e) => updateAccount({ openComment: e.target.checked })}
            />
            <span>打开留言</span>
          </label>
        </section>

        <section className="settings-section">
          <h3>发布前检查</h3>
          <p className="note">点击发布时会先在本机检查内容，再连接微信；发现问题会直接告诉你怎么改。</p>
          <ul className="publish-checks">
            {CHECK_ITEMS.map(({ key, label }) => {
              const Icon = MARK_ICONS[marks[key]];
              return (
                <li key={key} className={`is-${marks[key]}`} title={MARK_WORDS[marks[key]]}>
                  <Icon size={14} weight={marks[key] === 'pending' ? 'regular' : 'fill'} aria-hidden="true" />
                  <span>{label}</span>
                  <span className="visually-hidden">（{MARK_WORDS[marks[key]]}）</span>
                </li>
              );
            })}
          </ul>
        </section>
      </div>
      <footer className={`modal-foot${result?.text.includes('\n') ? ' is-long' : ''}`}>
        <span className="publish-foot-text">
          <span className={`result-line${result ? ' is-' + result.kind : ''}`} role="status">
            {result?.text ?? ''}
          </span>
          {busy && progress && <span className="publish-progress">{progress}</span>}
        </span>
        <span className="modal-actions">
          <button type="button" className="btn" disabled={busy} onClick={props.onClose}>
            取消
          </button>
          <button type="button" className="btn btn-primary publish-go" disabled={busy} onClick={publish}>
            {busy ? (target ? '更新中…' : '推送中…') : target ? '更新这篇草稿' : '推到草稿箱'}
          </button>
        </span>
      </footer>
    </Modal>
  );
}
