// The update dialog: versions and date, notes, download progress, install,
// skip, retry and restart. It cannot be closed while downloading.
import { ArrowClockwise, DownloadSimple } from '@phosphor-icons/react';

import { Modal } from '../frame/Modal';
import { currentOs } from '../platform/platform';
import { RELEASES_URL } from './changelog';
import { changelogHtml } from './changelogHtml';
import { downloadLine, percent, shownDate } from './format';
import { updates } from './host';
import { useAppVersion, useUpdateState } from './useUpdateState';

export function UpdateDialog(props: { onClose(): void }) {
  const state = useUpdateState();
  const version = useAppVersion();
  const info = 'info' in state ? state.info : null;
  const busy = state.phase === 'downloading';
  const title = state.phase === 'ready' ? '更新已就绪' : info ? '有新版本' : '检查更新';
  const date = shownDate(info?.date);

  return (
    <Modal label="应用更新" onClose={props.onClose} busy={busy} className="update-dialog">
      <header className="modal-head">
        <h2>{title}</h2>
        <button type="button" className="icon-btn" aria-label="关闭" disabled={busy} onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="modal-body">
        <p className="update-versions">
          <span>{version ? 'v' + version : '当前版本'}</span>
          {info && (
            <>
              <span aria-hidden="true"> → </span>
              <b className="update-new-version">v{info.version}</b>
              {date && <span className="update-date">{date}</span>}
            </>
          )}
        </p>
        {state.phase === 'downloading' && (
          <div
            className={`update-progress${percent(state.received, state.total) === null ? ' is-indeterminate' : ''}`}
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent(state.received, state.total) ?? undefined}
          >
            <span style={{ width: `${percent(state.received, state.total) ?? 100}%` }} />
          </div>
        )}
        {state.phase === 'checking' && (
          <p className="note update-checking">
            <span className="spinner spinner-sm" aria-hidden="true" /> 正在向发布页询问…
          </p>
        )}
        {state.phase === 'current' && <p className="note">已经是最新版本。</p>}
        {info && info.notes && (
          <section className="update-notes">
            <h3>更新内容</h3>
            {/* The feed's Markdown, with raw HTML off and sanitised. */}
            <div className="release-notes" dangerouslySetInnerHTML={{ __html: changelogHtml(info.notes) }} />
          </section>
        )}
        {state.phase === 'ready' && (
          <p className="note">新版本已经装好了。重启之后生效 —— 未保存的改动会先落盘，工作区不受影响。</p>
        )}
        {state.phase === 'available' && currentOs() !== 'mac' && (
          <p className="note">安装过程由系统安装程序接管，期间应用会自行退出并重新打开。</p>
        )}
        {state.phase === 'failed' && (
          <p className="note update-error" role="alert">
            {state.message}
            <br />
            也可以直接去<a href={RELEASES_URL}>发布页</a>手动下载安装包。
          </p>
        )}
      </div>
      <footer className="modal-foot">
        <span className="result-line" role="status">
          {state.phase === 'downloading' ? downloadLine(state.received, state.total) : ''}
        </span>
        <span className="modal-actions">
          {state.phase === 'available' && (
            <>
              <button
                type="button"
                className="btn"
                onClick={() => {
                  updates.skipVersion();
                  props.onClose();
                }}
              >
                忽略这个版本
              </button>
              <button type="button" className="btn" onClick={props.onClose}>
                稍后
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void updates.installUpdate()}>
                <DownloadSimple size={15} />
                下载并安装
              </button>
            </>
          )}
          {state.phase === 'ready' && (
            <>
              <button type="button" className="btn" onClick={props.onClose}>
                下次启动再说
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void updates.restart()}>
                <ArrowClockwise size={15} />
                立即重启
              </button>
            </>
          )}
          {state.phase === 'failed' && (
            <>
              <button type="button" className="btn" onClick={props.onClose}>
                关闭
              </button>
              {state.info && (
                <button type="button" className="btn btn-primary" onClick={() => void updates.installUpdate()}>
                  重试
                </button>
              )}
            </>
          )}
          {state.phase !== 'available' && state.phase !== 'ready' && state.phase !== 'failed' && (
            <button type="button" className="btn" disabled={busy} onClick={props.onClose}>
              关闭
            </button>
          )}
        </span>
      </footer>
    </Modal>
  );
}
