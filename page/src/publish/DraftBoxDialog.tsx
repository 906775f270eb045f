// "草稿箱": what is already in the account's draft box, page by page; read an
// article, open its preview link, or pick it to be overwritten.
import { ArrowLeft, Globe, PencilSimple, WarningCircle } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { isConfigured } from '../frame/account';
import { openExternal } from '../platform/external';
import type { DraftBoxDialogProps } from '../frame/features';
import { Modal } from '../frame/Modal';
import { getDraft, listDrafts } from '../wechat/client';
import {
  PAGE_SIZE,
  flattenDrafts,
  hasNextPage,
  pageIndicator,
  rowMeta,
  rowTitle,
  type DraftRow,
} from '../wechat/draftRows';
import { draftFrameDocument, draftImageSource } from './draftView';
import { messageOf } from '../wechat/errors';
import { useAccount } from './useAccount';
import './wechat.css';

// Kept while the dialog is closed; reloaded on the next opening.
const kept: { offset: number; total: number; rows: DraftRow[] } = { offset: 0, total: 0, rows: [] };

export function DraftBoxDialog(props: DraftBoxDialogProps) {
  const account = useAccount();
  const configured = isConfigured(account);
  const [offset, setOffset] = useState(kept.offset);
  const [total, setTotal] = useState(kept.total);
  const [rows, setRows] = useState<DraftRow[]>(kept.rows);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [reading, setReading] = useState<{ title: string; html: string } | null>(null);
  // The list could not be read: its body says why and offers the same page again.
  const [listFailed, setListFailed] = useState<{ at: number; message: string } | null>(null);
  const accountRef = useRef(account);
  accountRef.current = account;

  const load = useCallback(async (at: number) => {
    setLoading(true);
    setError('');
    try {
      const page = await listDrafts(accountRef.current, at, PAGE_SIZE);
      setListFailed(null);
      const flat = flattenDrafts(page.items);
      Object.assign(kept, { offset: at, total: page.total, rows: flat });
      setTotal(page.total);
      setRows(flat);
      setOffset(at);
    } catch (err) {
      kept.rows = [];
      setRows([]);
      setListFailed({ at, message: messageOf(err) || '读取草稿箱失败' });
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    setReading(null);
    if (configured) void load(0);
  }, [configured, load]);

  const read = async (row: DraftRow) => {
    setLoading(true);
    setError('');
    try {
      const articles = await getDraft(accountRef.current, row.mediaId);
      const article = articles[row.index] ?? articles[0];
      if (!article) throw new Error('这篇草稿没有正文');
      setReading({ title: article.title || '（无标题）', html: article.content });
    } catch (err) {
      setError(messageOf(err) || '读取正文失败');
    } finally {
      setLoading(false);
    }
  };

  const pick = (row: DraftRow) =>
    props.onUpdate({
      mediaId: row.mediaId,
      index: row.index,
      thumbMediaId: row.article.thumb_media_id,
      title: row.article.title,
      digest: row.article.digest,
    });

  // Escape leaves the reading view first.
  useEffect(() => {
    if (!reading) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setReading(null);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [reading]);

  const { page, pages } = pageIndicator(offset, total);
  return (
    <Modal label="草稿箱" onClose={props.onClose} busy={loading} wide className="draft-box">
      <header className="modal-head">
        {reading && (
          <button
            type="button"
            className="icon-btn"
            aria-label="返回列表"
            title="返回列表"
            onClick={() => setReading(null)}
          >
            <ArrowLeft size={16} />
          </button>
        )}
        <h2 className="draft-box-heading">{reading ? reading.title : '草稿箱'}</h2>
        {!reading && total > 0 && <span className="note draft-box-total">共 {total} 篇</span>}
        <button type="button" className="icon-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="modal-body draft-box-body">
        {!configured ? (
          <div className="draft-box-empty">
            <p className="note">还没填公众号凭据，读不到草稿箱。</p>
            <button type="button" className="btn btn-primary" onClick={props.onOpenSettings}>
              去填凭据
            </button>
          </div>
        ) : reading ? (
          <iframe
            className="draft-frame"
            title="草稿正文"
            sandbox=""
            referrerPolicy="no-referrer"
            srcDoc={draftFrameDocument(reading.html)}
          />
        ) : listFailed !== null ? (
          <div className="draft-box-empty draft-box-failed" role="alert">
            <WarningCircle size={28} weight="duotone" className="draft-box-failed-icon" />
            <p className="draft-box-failed-text">{listFailed.message}</p>
            <button type="button" className="btn" disabled={loading} onClick={() => void load(listFailed.at)}>
              {loading ? '正在重试…' : '重试'}
            </button>
          </div>
        ) : rows.length === 0 && !loading && !error ? (
          <p className="note draft-box-empty">草稿箱是空的。</p>
        ) : (
          <ul className="draft-rows">
            {rows.map((row) => (
              <li key={row.mediaId + '#' + row.index} className="draft-row">
                {row.article.thumb_url ? (
                  <img
                    className="draft-thumb"
                    src={draftImageSource(row.article.thumb_url)}
                    alt=""
                    loading="lazy"
                    referrerPolicy="no-referrer"
                    onError={(e) => (e.currentTarget.style.visibility = 'hidden')}
                  />
                ) : (
                  <span className="draft-thumb" aria-hidden="true" />
                )}
                <div className="draft-info">
                  <div className="draft-title">{rowTitle(row)}</div>
                  <div className="draft-meta">{rowMeta(row)}</div>
                  {row.article.digest && <div className="draft-digest">{row.article.digest}</div>}
                </div>
                <div className="draft-actions">
                  <button type="button" className="btn btn-sm" disabled={loading} onClick={() => void read(row)}>
                    看正文
                  </button>
                  {row.article.url && (
                    <button
                      type="button"
                      className="icon-btn"
                      title="在浏览器里打开预览链接"
                      aria-label="在浏览器里打开"
                      onClick={() => openExternal(row.article.url)}
                    >
                      <Globe size={15} />
                    </button>
                  )}
                  <button
                    type="button"
                    className="btn btn-sm btn-primary draft-update"
                    title="用当前正文覆盖这一篇"
                    onClick={() => pick(row)}
                  >
                    <PencilSimple size={13} />
                    更新
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
      <footer className="modal-foot">
        <span className={`result-line${error ? ' is-error' : ''}`} role="status">
          {error || (loading ? '正在读取…' : '')}
        </span>
        <span className="modal-actions">
          {!reading && configured && listFailed === null && (
            <>
              <button type="button" className="btn btn-sm" disabled={loading} onClick={() => void load(0)}>
                刷新
              </button>
              <button
                type="button"
                className="btn btn-sm"
                disabled={loading || offset === 0}
                onClick={() => void load(Math.max(0, offset - PAGE_SIZE))}
              >
                上一页
              </button>
              <span className="draft-page">
                {page} / {pages}
              </span>
              <button
                type="button"
                className="btn btn-sm"
                disabled={loading || !hasNextPage(offset, total)}
                onClick={() => void load(offset + PAGE_SIZE)}
              >
                下一页
              </button>
            </>
          )}
          {reading ? (
            <button type="button" className="btn" onClick={() => setReading(null)}>
              返回
            </button>
          ) : (
            <button type="button" className="btn" onClick={props.onClose}>
              关闭
            </button>
          )}
        </span>
      </footer>
    </Modal>
  );
}
