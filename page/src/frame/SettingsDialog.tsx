// Settings: WeChat credentials, the IP allow-list hint, the web-import key, and
// the about section. The dialog is mounted per opening, so its local state
// (result line, masked secret, copied mark) starts fresh every time.
import { Eye, EyeSlash } from '@phosphor-icons/react';
import { useEffect, useRef, useState, Suspense } from 'react';

import { isConfigured, readAccount, updateAccount, type WechatAccount } from './account';
import * as appConfig from '../platform/appConfig';
import { errorText } from '../platform/bridge';
import { features } from './features';
import { Modal } from './Modal';

const CONSOLE_URL = 'https://developers.weixin.qq.com/console/product/mp';
const JINA_URL = 'https://jina.ai/reader/';
const COPIED_MS = 1600;

type Result = { kind: 'ok' | 'warn' | 'error'; text: string } | null;

function blockedIpOf(err: unknown): string | null {
  if (!err || typeof err !== 'object') return null;
  const e = err as { errcode?: unknown; blockedIp?: unknown };
  return e.errcode === 40164 && typeof e.blockedIp === 'string' && e.blockedIp ? e.blockedIp : null;
}

export function SettingsDialog(props: { onClose(): void; onOpenUpdate(): void }) {
  const [account, setAccount] = useState<WechatAccount>(readAccount);
  const [showSecret, setShowSecret] = useState(false);
  const [readerKey, setReaderKey] = useState(() => appConfig.get('reader-key') ?? '');
  const [result, setResult] = useState<Result>(null);
  const [testing, setTesting] = useState(false);
  const [lookingUp, setLookingUp] = useState(false);
  const [ip, setIp] = useState<string | null>(null);
  const [ipError, setIpError] = useState('');
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const busy = testing || lookingUp;
  const wechat = features.wechat;
  const About = features.AboutSection;

  // Closing the dialog cancels whatever request it still waits for.
  const abortRef = useRef(new AbortController());
  useEffect(() => {
    const abort = abortRef.current;
    return () => {
      abort.abort();
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  const editAccount = (patch: Partial<WechatAccount>) => {
    setAccount(updateAccount(patch));
    setResult(null);
  };

  const editReaderKey = (value: string) => {
    const key = value.trim();
    setReaderKey(key);
    if (key === '') appConfig.remove('reader-key');
    else appConfig.set('reader-key', key);
  };

  const lookUpIp = async () => {
    if (!wechat) return;
    const { signal } = abortRef.current;
    setLookingUp(true);
    setIpError('');
    try {
      const found = await wechat.lookupEgressIp(signal);
      if (!signal.aborted) setIp(found);
    } catch (err) {
      if (!signal.aborted) setIpError(errorText(err) || '拿不到出口 IP');
    } finally {
      if (!signal.aborted) setLookingUp(false);
    }
  };

  const copyIp = async () => {
    try {
      await navigator.clipboard.writeText(ip ?? '');
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (err) {
      console.warn('复制出口 IP 失败', errorText(err));
    }
  };

  const testConnection = async () => {
    if (!wechat) return;
    const { signal } = abortRef.current;
    setTesting(true);
    setResult(null);
    try {
      const r = await wechat.testConnection(signal);
      if (!signal.aborted) setResult({ kind: r.canPublish ? 'ok' : 'warn', text: r.message });
    } catch (err) {
      if (signal.aborted) return;
      setResult({ kind: 'error', text: errorText(err) || '连接失败' });
      const blocked = blockedIpOf(err);
      if (blocked) setIp(blocked);
    } finally {
      if (!signal.aborted) setTesting(false);
    }
  };

  return (
    <Modal label="设置" onClose={props.onClose} className="settings">
      <header className="modal-head">
        <h2>设置</h2>
        <button type="button" className="icon-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="modal-body">
        <section className="settings-section">
          <h3>公众号凭据</h3>
          <p className="note">
            在<a href={CONSOLE_URL}>微信开发者控制台 </a>
            的「我的业务 → 公众号」里取（AppID、AppSecret、IP 白名单都在这里）。
            只存在这台电脑上，请求直接发给微信，不过任何第三方。
          </p>
          <label className="field">
            <span className="field-label">AppID</span>
            <input
              type="text"
              value={account.appid}
              placeholder="wx…"
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => editAccount({ appid: e.target.value.trim() })}
            />
          </label>
          <label className="field">
            <span className="field-label">AppSecret</span>
            <span className="field-row">
              <input
                type={showSecret ? 'text' : 'password'}
                value={account.secret}
                placeholder="••••••••"
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => editAccount({ secret: e.target.value.trim() })}
              />
              <button
                type="button"
                className="icon-btn"
                aria-label={showSecret ? '隐藏' : '显示'}
                title={showSecret ? '隐藏' : '显示'}
                onClick={() => setShowSecret((s) => !s)}
              >
                {showSecret ? <EyeSlash size={15} /> : <Eye size={15} />}
              </button>
            </span>
          </label>
        </section>

        <section className="settings-section">
          <h3>IP 白名单</h3>
          <p className="note">
            这一步<b>不能跳过</b>
            ：出口 IP 不在白名单里，微信一律拒绝（40164），凭据填得再对也调不通。 取到下面这个 IP，粘进
            <a href={CONSOLE_URL}>控制台 </a>「我的业务 → 公众号」里的「IP 白名单」保存，才算配置完。
          </p>
          {wechat && (
            <div className="ip-row">
              <button type="button" className="btn" disabled={busy} onClick={lookUpIp}>
                {lookingUp ? '获取中…' : '获取出口 IP'}
              </button>
              {ipError && (
                <span className="ip-error" role="alert">
                  {ipError}
                </span>
              )}
              {ip !== null && (
                <>
                  <code className="ip-badge">{ip || '未知'}</code>
                  <button type="button" className="btn btn-sm" onClick={copyIp}>
                    {copied ? '已复制' : '复制'}
                  </button>
                </>
              )}
            </div>
          )}
          {ip !== null && <p className="note">这是你本机的出口 IP。将这个 IP 复制配置到你的 IP 白名单即可。</p>}
        </section>

        <section className="settings-section">
          <h3>网页导入</h3>
          <p className="note">
            「从链接导入」的正文提取走<a href={JINA_URL}>Jina Reader </a>
            —— 不填 key 也能用，每分钟 20 次。填一个免费 key 可以提到每分钟 500 次。
            这是本应用里唯一一处会经过第三方的请求，发过去的只有你要导入的那个网址。
          </p>
          <label className="field">
            <span className="field-label">Jina API Key</span>
            <input
              type="password"
              value={readerKey}
              placeholder="可空，jina_…"
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => editReaderKey(e.target.value)}
            />
          </label>
        </section>

        {About && (
          <section className="settings-section">
            <h3>关于</h3>
            <Suspense fallback={null}>
              <About onOpenUpdate={props.onOpenUpdate} />
            </Suspense>
          </section>
        )}
      </div>
      <footer className="modal-foot">
        <span className={`result-line${result ? ' is-' + result.kind : ''}`} role="status">
          {result?.text ?? ''}
        </span>
        <span className="modal-actions">
          {wechat && (
            <button type="button" className="btn" disabled={busy || !isConfigured(account)} onClick={testConnection}>
              {testing ? '检查中…' : '测试连接'}
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={props.onClose}>
            完成
          </button>
        </span>
      </footer>
    </Modal>
  );
}
