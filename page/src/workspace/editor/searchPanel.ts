// The search-and-replace and go-to-line panels in Chinese, drawn with the
// page's own colours instead of the editor library's grey defaults.
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

export const SEARCH_PHRASES: Record<string, string> = {
  Find: '查找',
  Replace: '替换为',
  next: '下一个',
  previous: '上一个',
  all: '全选',
  'match case': '区分大小写',
  regexp: '正则',
  'by word': '整词',
  replace: '替换',
  'replace all': '全部替换',
  close: '关闭',
  'current match': '当前匹配',
  'on line': '位于第',
  'replaced $ matches': '已替换 $ 处',
  'replaced match on line $': '已替换第 $ 行的匹配',
  'Go to line': '跳到行',
  go: '跳转',
};

const control = {
  fontFamily: 'var(--font-sans)',
  fontSize: '12px',
  color: 'var(--text-1)',
  borderRadius: 'var(--r-xs)',
  border: '1px solid var(--line-strong)',
  backgroundImage: 'none',
  backgroundColor: 'var(--surface-2)',
  height: '26px',
  boxSizing: 'border-box',
};

const look = EditorView.theme({
  '.cm-panels': { fontFamily: 'var(--font-sans)' },
  '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--line)' },
  '.cm-panels.cm-panels-bottom': { borderTop: '1px solid var(--line)' },
  '.cm-panel.cm-search, .cm-panel.cm-gotoLine': {
    padding: '6px 36px 4px 12px',
    '& input, & button, & label': { margin: '3px 6px 3px 0' },
  },
  '.cm-panel .cm-textfield': {
    ...control,
    padding: '0 8px',
    minWidth: '180px',
    outline: 'none',
    '&:focus': { borderColor: 'var(--accent)', boxShadow: '0 0 0 3px var(--accent-ring)' },
  },
  '.cm-panel .cm-button': {
    ...control,
    padding: '0 10px',
    cursor: 'pointer',
    '&:hover': { backgroundColor: 'var(--accent-soft)', borderColor: 'var(--accent-ring)' },
    '&:active': { backgroundImage: 'none', backgroundColor: 'var(--accent-ring)' },
  },
  '.cm-panel.cm-search label': {
    fontSize: '12px',
    color: 'var(--text-2)',
    display: 'inline-flex',
    alignItems: 'center',
    gap: '3px',
    cursor: 'pointer',
  },
  '.cm-panel.cm-search input[type=checkbox]': { accentColor: 'var(--accent)', margin: 0 },
  '.cm-panel.cm-search [name=close]': {
    top: '6px',
    right: '10px',
    width: '22px',
    height: '22px',
    borderRadius: 'var(--r-xs)',
    color: 'var(--text-2)',
    fontSize: '16px',
    lineHeight: '20px',
    cursor: 'pointer',
    '&:hover': { backgroundColor: 'var(--accent-soft)', color: 'var(--text-1)' },
  },
  '.cm-searchMatch': { backgroundColor: 'var(--accent-soft)', outline: '1px solid var(--accent-ring)' },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'var(--accent-ring)' },
});

export const searchPanelLook: Extension = [EditorState.phrases.of(SEARCH_PHRASES), look];
