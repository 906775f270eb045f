// "从链接导入": a web address in, a new draft out. While an import runs the
// dialog stays open; its "取消" then stops the import instead of closing.
//
// The dialog is part of the start-up script and shows in the same frame as the
// click, so keys typed at once land in its field; the import itself (fetching,
// converting, storing) loads on demand.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { errorText, inShell, invoke } from '../platform/bridge';
import type { ImportDialogProps } from '../frame/features';
import { Modal } from '../frame/Modal';
import { addressProblem, normaliseWebUrl } from './normalise';
import { setWithImagesSetting, withImagesSetting } from './settings';
import './import.css';

/** The import's code, fetched once the window has settled or on the first import. */
export const loadImportFlow = () => import('./importFlow');

export function ImportDialog(props: ImportDialogProps) {
  const { store, state, folder, onClose } = props;
  const [address, setAddress] = useState('');
  const [withImages, setWithImages] = useState(withImagesSetting);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const abortRef = useRef<AbortController | null>(null);
  const liveRef = useRef(true);
  const [prefilled, setPrefilled] = useState(false);

  // Focus before the frame is painted: the next key belongs to the field.
  useLayoutEffect(() => {
    inputRef.current?.focus();
  }, []);

  useEffect(() => {
    liveRef.current = true;
    // A link on the clipboard is the likely thing to import. It arrives a moment
    // later: only a field the author has not typed into yet takes it.
    const read = inShell()
      ? invoke<string | null>('plugin:clipboard-manager|read_text').catch(() => null)
      : Promise.resolve(null);
    void read.then((text) => {
      if (!liveRef.current || inputRef.current?.value !== '') return;
      if (typeof text === 'string' && normaliseWebUrl(text)) {
        setAddress(text.trim());
        setPrefilled(true);
      }
    });
    return () => {
      liveRef.current = false;
      abortRef.current?.abort();
    };
  }, []);

  // The taken link is selected, so typing replaces it.
  useEffect(() => {
    if (!prefilled) return;
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [prefilled]);

  const normalised = normaliseWebUrl(address);
  const problem = addressProblem(address);

  const start = async () => {
    if (busy || !normalised) return;
    const controller = new AbortController();
    abortRef.current = controller;
    setBusy(true);
    setError('');
    setProgress('正在抓取正文…');
    // The field stays editable and keeps the focus (a pressed button would be
    // disabled under it), so keys typed meanwhile or after a failure are kept.
    inputRef.current?.focus();
    try {
      const { importAsDraft } = await loadImportFlow();
      if (controller.signal.aborted) throw new Error('已取消');
      await importAsDraft(store, state, {
        address: normalised,
        folder,
        withImages,
        signal: controller.signal,
        onProgress: (done, total) => {
          if (liveRef.current) setProgress(`正在存图 ${done}/${total}…`);
        },
      });
      if (!liveRef.current) return;
      setAddress('');
      onClose();
    } catch (err) {
      if (liveRef.current) {
        setError(errorText(err) || '导入失败');
        // After a failure (a pressed "取消" among them) typing goes on in the field.
        inputRef.current?.focus();
      }
    } finally {
      abortRef.current = null;
      if (liveRef.current) {
        setBusy(false);
        setProgress('');
      }
    }
  };

  const toggleImages = (on: boolean) => {
    setWithImages(on);
    setWithImagesSetting(on);
  };

  return (
    <Modal label="从链接导入" onClose={onClose} busy={busy} className="import-dialog">
      <header className="modal-head">
        <h2>从链接导入</h2>
        <button type="button" className="icon-btn" aria-label="关闭" disabled={busy} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="modal-body">
        <section className="settings-section">
          <h3>网页地址</h3>
          <label className="field">
            <span className="field-label">链接</span>
            <input
              ref={inputRef}
              type="text"
              name="import-url"
              value={address}
              placeholder="https://…"
              spellCheck={false}
              autoComplete="off"
              aria-busy={busy}
              aria-invalid={problem !== '' || undefined}
              aria-describedby={problem ? 'import-url-problem' : undefined}
              onChange={(e) => {
                setAddress(e.target.value);
                // An earlier failure is about the old address.
                if (!busy) setError('');
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void start();
                }
              }}
            />
          </label>
          {problem && (
            <p className="field-problem" id="import-url-problem">
              {problem}
            </p>
          )}
          <p className="note">
            抓下来的是正文 —— 导航栏、侧边栏、推荐位、评论区都不会跟着进来。存成
            {folder === '' ? '工作区根目录' : <code>{folder + '/'}</code>}
            下的一篇新草稿，文件名就是文章标题。
          </p>
          <label className="check-row">
            <input
              type="checkbox"
              checked={withImages}
              disabled={busy}
              onChange={(e) => toggleImages(e.target.checked)}
            />
            <span>把正文里的图片一并存进工作区</span>
          </label>
          <p className="note">
            建议开着：图落到 <code>images/</code> 里就成了本地文件，之后复制、导长图、推草稿都不用再看
            对方图床的脸色。不开的话正文里留的还是外链。
          </p>
        </section>
      </div>
      <footer className="modal-foot">
        <span className={`result-line${error ? ' is-error' : ''}`} role="status">
          {error || (busy ? progress : '')}
        </span>
        <span className="modal-actions">
          <button
            type="button"
            className="btn"
            onClick={() => {
              if (busy) abortRef.current?.abort();
              else onClose();
            }}
          >
            取消
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || !normalised}
            title={busy ? undefined : problem || (normalised ? undefined : '先填一个网页地址')}
            onClick={() => void start()}
          >
            {busy ? '导入中…' : '抓取并新建草稿'}
          </button>
        </span>
      </footer>
    </Modal>
  );
}
