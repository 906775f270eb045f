// The screens before a workspace is open: the boot spinner and the
// onboarding card that asks for a folder.
//
// Props of Onboarding: `store` (its chooseVault opens the folder picker) and
// `state` (the store's snapshot; its `error` is shown on the card).
import { FolderOpen, Warning } from '@phosphor-icons/react';
import { useState } from 'react';

import { errorText } from '../platform/bridge';
import { showStatus } from '../platform/status';
import type { WorkspaceState, WorkspaceStore } from './types';
import './onboarding.css';

const EXAMPLE_TREE = [
  '工作区/',
  '├── 随便怎么放.md   任意层级的 .md 点开就能编辑',
  '├── 系列/第一篇.md  文件夹随你建，左边就是它的真实样子',
  '└── images/         粘贴的图默认落这儿',
].join('\n');

export function Onboarding(props: { store: WorkspaceStore; state: WorkspaceState }) {
  const { store, state } = props;
  const [choosing, setChoosing] = useState(false);

  const choose = async () => {
    setChoosing(true);
    try {
      await store.chooseVault();
    } catch (err) {
      showStatus(errorText(err) || '打开失败');
    } finally {
      setChoosing(false);
    }
  };

  return (
    <div className="onboarding">
      <section className="onboarding-card" aria-labelledby="onboarding-title">
        <div className="onboarding-mark" aria-hidden>
          火
        </div>
        <h1 id="onboarding-title">选一个工作区</h1>
        {state.error && (
          <p className="onboarding-error" role="alert">
            <Warning size={16} weight="fill" />
            <span>{state.error}</span>
          </p>
        )}
        <p>草稿和图片都直接存成这个文件夹里的普通文件，不放在浏览器里 —— 换台机器把文件夹带走就行。</p>
        <pre className="onboarding-tree">{EXAMPLE_TREE}</pre>
        <p>
          因为就是普通文件，你可以在这个目录里开一个 claude 或 codex 让它改稿， 这边会实时跟着变；也建议{' '}
          <code>git init</code> 一下，改坏了能退回去。
        </p>
        <button type="button" className="onboarding-choose" onClick={() => void choose()} disabled={choosing}>
          <FolderOpen size={18} weight="duotone" />
          选择文件夹
        </button>
        <p className="onboarding-hint">空文件夹也行。目录结构由你自己定，应用不往里塞任何配置文件。</p>
      </section>
    </div>
  );
}
