// The settings dialog's About section: what the app is, the changelog, the
// version and the update controls.
import { useEffect, useMemo } from 'react';

import { CHANGELOG, RELEASES_URL } from './changelog';
import { changelogHtml } from './changelogHtml';
import { updates } from './host';
import { useAppVersion, useUpdateState } from './useUpdateState';

export function AboutSection(props: { onOpenUpdate(): void }) {
  const state = useUpdateState();
  const version = useAppVersion();
  useEffect(() => updates.settingsOpened(), []);
  const checking = state.phase === 'checking';
  const info = 'info' in state ? state.info : null;
  const changelog = useMemo(() => changelogHtml(CHANGELOG), []);

  return (
    <div className="about">
      <p className="note">
        <b>PellEditor</b>
        {
          ' 是一款面向公众号写作的 Markdown 编辑器：左侧管理本地草稿，中间专注写作，右侧实时预览公众号排版，支持复制富文本或推送到公众号草稿箱。'
        }
      </p>
      <h4 className="about-subtitle">常用功能</h4>
      <ul className="note about-list">
        <li>
          把 <code>.md</code> 草稿放进工作区，编辑器会自动读取并保存。
        </li>
        <li>右侧 Agent 可润色全文、生成标题摘要、检查公众号格式。</li>
        <li>使用「复制正文」粘贴到公众号，或用「推草稿」直接发布到微信草稿箱。</li>
        <li>图片可直接拖入编辑器；设置中配置公众号凭据并测试连接。</li>
      </ul>
      <details className="about-changelog">
        <summary>更新日志</summary>
        {/* Built from Markdown with raw HTML off and sanitised. */}
        <div className="release-notes" dangerouslySetInnerHTML={{ __html: changelog }} />
      </details>
      <div className="about-version">
        <span>PellEditor {version ? 'v' + version : ''}</span>
        <button
          type="button"
          className="btn btn-sm"
          disabled={checking || state.phase === 'downloading'}
          onClick={() => void updates.checkForUpdate()}
        >
          {checking ? '检查中…' : '检查更新'}
        </button>
      </div>
      {state.phase === 'current' && <p className="note">已经是最新版本。</p>}
      {info && (state.phase === 'available' || state.phase === 'downloading' || state.phase === 'ready') && (
        <p className="note about-update">
          {state.phase === 'available' && '发现新版本 v' + info.version}
          {state.phase === 'downloading' && '正在下载 v' + info.version + '…'}
          {state.phase === 'ready' && 'v' + info.version + ' 已装好，重启即可生效'}{' '}
          <button type="button" className="btn btn-sm" onClick={props.onOpenUpdate}>
            查看
          </button>
        </p>
      )}
      {state.phase === 'failed' && (
        <p className="note update-error" role="alert">
          {state.message}
        </p>
      )}
      <p className="note">
        更新包由构建时的签名密钥签过名，验不过的一律拒装。也可以直接去<a href={RELEASES_URL}>发布页</a>看历史版本。
      </p>
    </div>
  );
}
