// The pre-push check list: which item each local problem belongs to, and what
// each item shows before, during and after a push attempt.

export type CheckKey = 'title' | 'body' | 'cover' | 'author' | 'wechat';
export type CheckMark = 'pending' | 'pass' | 'fail';
export type CheckMarks = Record<CheckKey, CheckMark>;

export const CHECK_ITEMS: readonly { key: CheckKey; label: string }[] = [
  { key: 'title', label: '标题 ≤ 32 字' },
  { key: 'body', label: '正文 / 图片不为空' },
  { key: 'cover', label: '封面可用' },
  { key: 'author', label: '作者 ≤ 16 字' },
  { key: 'wechat', label: '微信连接与草稿权限' },
];

export const MARK_WORDS: Record<CheckMark, string> = { pending: '还没检查', pass: '通过', fail: '没通过' };

/** Nothing checked yet. */
export const UNCHECKED: CheckMarks = {
  title: 'pending',
  body: 'pending',
  cover: 'pending',
  author: 'pending',
  wechat: 'pending',
};

function itemOf(problem: string): CheckKey {
  if (problem.startsWith('标题')) return 'title';
  if (problem.startsWith('缺少封面')) return 'cover';
  if (problem.startsWith('作者')) return 'author';
  return 'body';
}

/** The marks after the local checks: the connection is checked only when they all pass. */
export function marksAfterLocal(problems: readonly string[]): CheckMarks {
  const failed = new Set(problems.map(itemOf));
  const mark = (key: CheckKey): CheckMark => (failed.has(key) ? 'fail' : 'pass');
  return { title: mark('title'), body: mark('body'), cover: mark('cover'), author: mark('author'), wechat: 'pending' };
}
