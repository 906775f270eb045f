import { describe, expect, it } from 'vitest';

import { extractOutline } from './outline';

describe('extractOutline', () => {
  it('takes one to four hashes, white space and a title, with 0-based lines', () => {
    const text = '# 标题\n正文\n## 第二节  \n\n###\t三级\n#### 四级';
    expect(extractOutline(text)).toEqual([
      { level: 1, title: '标题', line: 0 },
      { level: 2, title: '第二节', line: 2 },
      { level: 3, title: '三级', line: 4 },
      { level: 4, title: '四级', line: 5 },
    ]);
  });

  it('ignores five hashes, a missing space and an empty title', () => {
    expect(extractOutline('##### 五级\n#标题\n#   \n  # 缩进')).toEqual([]);
  });

  it('does not exclude lines inside fenced code', () => {
    expect(extractOutline('```\n# 注释\n```')).toEqual([{ level: 1, title: '注释', line: 1 }]);
  });

  it('handles CRLF line ends', () => {
    expect(extractOutline('# 一\r\n## 二\r\n')).toEqual([
      { level: 1, title: '一', line: 0 },
      { level: 2, title: '二', line: 1 },
    ]);
  });
});
