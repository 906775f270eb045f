import { Modal } from './Modal';

interface Example {
  title: string;
  sample: string;
}

const EXAMPLES: Example[] = [
  { title: '标题', sample: '# 一级标题\n## 二级标题' },
  { title: '强调', sample: '**加粗**、*斜体*、~~删除线~~' },
  { title: '链接与图片', sample: '[链接文字](https://example.com)\n![图片说明](图片路径)' },
  { title: '列表', sample: '- 项目一\n- 项目二\n  - 子项目' },
  { title: '引用', sample: '> 这是一段引用\n> 可以有多行' },
  { title: '代码', sample: '`行内代码`\n```\n代码块\n```' },
  { title: '表格', sample: '| 项目 | 说明 |\n| --- | --- |\n| 标题 | 内容 |' },
];

// What this app reads beyond common Markdown.
export const OWN_SYNTAX: Example[] = [
  { title: '工作区图片', sample: '![[封面.png]]\n输入 ![[ 会列出工作区里的图片' },
  { title: '高亮', sample: '==需要划重点的话==' },
  { title: '待办', sample: '- [ ] 还没做\n- [x] 做完了' },
  { title: '提示块', sample: '> [!tip] 小提示\n> 提示的正文' },
  { title: '脚注', sample: '正文里的说法[^1]\n\n[^1]: 出处或补充说明' },
];

const TIPS = [
  '标题使用一级或二级标题，预览会自动套用当前主题。',
  '图片建议使用本地文件并拖入工作区，发布前会检查图片是否可上传。',
  '完成后可点「复制正文」粘贴到公众号，或点「推草稿」发送到草稿箱。',
];

function Examples(props: { list: readonly Example[] }) {
  return (
    <div className="cheat-grid">
      {props.list.map((ex) => (
        <div className="cheat-item" key={ex.title}>
          <h3>{ex.title}</h3>
          <pre>{ex.sample}</pre>
        </div>
      ))}
    </div>
  );
}

/** Closed by its button or the backdrop only, never by Escape. */
export function CheatSheet(props: { onClose(): void }) {
  return (
    <Modal label="Markdown 语法说明" onClose={props.onClose} escapeCloses={false} className="cheat">
      <header className="modal-head">
        <h2>Markdown 语法说明</h2>
      </header>
      <div className="modal-body">
        <p className="note">用简单的纯文本标记组织文章，写完即可在右侧查看公众号排版效果。</p>
        <Examples list={EXAMPLES} />
        <h3 className="cheat-tips-title">PellEditor 扩展语法</h3>
        <Examples list={OWN_SYNTAX} />
        <h3 className="cheat-tips-title">公众号写作提示</h3>
        <ul className="cheat-tips">
          {TIPS.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ul>
      </div>
      <footer className="modal-foot">
        <span />
        <button type="button" className="btn btn-primary" onClick={props.onClose}>
          知道了
        </button>
      </footer>
    </Modal>
  );
}
