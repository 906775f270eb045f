// The built-in changelog, shown as is in the About section.
export const CHANGELOG = `# PellEditor 更新日志

## 0.1.3 · 2026-09-21

- 优化公众号粘贴：保留列表层级、任务列表状态和有序列表起始编号，减少微信编辑器中的断行与缩进异常。
- 优化中文排版：合并不必要的中文软换行，并为有纸色主题的预览保留舒适边距。
- 示例文章改为生活、科技与人文主题，帮助第一次接触 Markdown 的用户直接上手。
- AI 面板继续保持可选：没有 Claude Code 或 Codex 也能完整写作；检测不到本机 AI 时提供安装与登录引导。

## 0.1.2 · 2026-09-04

- 强化微信公众号发布前检查，提前校验标题、正文、作者、封面和图片。
- 增加公众号写作说明、Markdown 语法速览与 AI 使用提示。
- 统一 PellEditor 品牌、应用图标和界面 logo。
- 增加 Windows NSIS、macOS Intel 与 Apple Silicon 安装包构建流程。

## 0.1.0

- 支持本地 Markdown 草稿编辑与实时预览。
- 支持复制公众号富文本和推送到公众号草稿箱。
- 支持本机 Claude / Codex AI 辅助写作。
`;

/** The product download page. */
export const RELEASES_URL = 'https://github.com/pelleditor/pelleditor/releases#download';
