// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { compile } from '../render';
import { OWN_SYNTAX } from './CheatSheet';

// Each sample of the app's own syntax, as the author would copy it, really
// renders as what its heading promises.
describe('the cheat sheet’s own syntax', () => {
  const html = (title: string) => {
    const ex = OWN_SYNTAX.find((e) => e.title === title)!;
    return compile(ex.sample.split('\n输入')[0], undefined, { '封面.png': 'data:image/png;base64,Q0FU' }).body;
  };

  it.each([
    ['工作区图片', /<img[^>]+src="data:image\/png;base64,Q0FU"/],
    ['高亮', /<mark[^>]*>需要划重点的话<\/mark>/],
    ['待办', /做完了/],
    ['提示块', /小提示/],
    ['脚注', /出处或补充说明/],
  ])('%s', (title, pattern) => {
    const out = html(title);
    expect(out).toMatch(pattern);
    // None of it stays as raw markup in the article.
    expect(out).not.toMatch(/!\[\[|==|\[ \]|\[x\]|\[!tip\]|\[\^1\]:/);
  });
});
