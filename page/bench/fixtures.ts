// Articles for the compile benchmark: a typical post and a stress article
// that uses every element the compiler knows.

export const SAMPLE_ARTICLE = `# 用 Markdown 写公众号，排版交给主题

写公众号最花时间的往往不是内容，而是排版。这篇文章记录我从手工调样式
到一键复制的过程，顺便聊聊**为什么内联样式**是唯一靠谱的方案。

## 为什么是内联样式

公众号编辑器只保留元素上的 \`style\` 属性，class 和样式表都会被丢掉。
所以主题不是一份样式表，而是一组 *CSS 值片段*，编译时写进每个元素。

> 排版不是装饰，是让读者少花力气。
> —— 某位编辑

### 三个原则

1. 标题要有层次，但不要花哨
2. 段落之间留白，行高 1.75 左右
3. 代码块保留缩进和空行

- [x] 选好主题
- [ ] 检查图片
- [ ] 发布到草稿箱

> [!tip] 小技巧
> 外链会被公众号屏蔽，打开「外链转脚注」就能把地址收进文末[^1]。

\`\`\`ts
export function greet(name: string): string {
  // 模板字符串
  return \`你好，\${name}！\`;
}
\`\`\`

| 主题 | 气质 | 适合 |
| --- | --- | --- |
| 经典 | 克制 | 大多数文章 |
| 杂志编辑 | 报刊 | 长文 |
| 暗夜终端 | 极客 | 技术分享 |

![封面](images/cover.png "一张封面图")

---

最后，==重点内容==可以高亮，~~过时的说法~~可以划掉，链接写成 [官网](https://example.com)。

[^1]: 脚注会集中放在文末，编号按首次引用的顺序。
`;

const LANG_BLOCKS = [
  '```js\nconst list = [1, 2, 3].map((n) => n * 2);\nconsole.log(`sum: ${list.reduce((a, b) => a + b, 0)}`);\n\n\nexport default list;\n```',
  '```python\ndef fib(n: int) -> int:\n    """Return the n-th Fibonacci number."""\n    a, b = 0, 1\n    for _ in range(n):\n        a, b = b, a + b\n    return a\n```',
  '```css\n.card {\n  color: #2b2b2b;\n  border-left: 4px solid #d97757;\n}\n```',
  '```bash\nfor f in *.md; do\n  echo "$f"\ndone\n```',
  '```json\n{ "id": "celadon", "name": "青瓷", "base": "ink" }\n```',
  '```\n纯文本代码块，没有语言\n  保留缩进\n```',
];

function section(i: number): string {
  const code = LANG_BLOCKS[i % LANG_BLOCKS.length];
  return `## 第 ${i + 1} 节：结构与细节

这一段是正文，中文与 English 混排，带有**粗体**、*斜体*、\`inline code\`、==高亮==和~~删除线~~。
换行后的中文会直接连上，English lines join with a space，冒号前不加空格
：就像这样。这里引用一个脚注[^n${i}]，再放一个链接 [文档](https://example.com/docs/${i})。

### 列表

- 第一项，带一个嵌套列表
  - 嵌套项 A
  - 嵌套项 B
- 第二项
- [ ] 未完成的任务
- [x] 已完成的任务

${i + 2}. 有序列表从 ${i + 2} 开始
${i + 3}. 第二个编号

> 一段引用，里面也有 **强调** 和 \`代码\`。
>
> 第二段引用。

> [!tip] 提示 ${i}
> 提示框里的正文，可以很长很长，用来测试提示框的渲染速度。

${code}

| 列一 | 列二 | 列三 |
| :--- | :---: | ---: |
| 单元格 ${i} | **粗体** | \`code\` |
| 第二行 | 斜体 *i* | 123 |
| 第三行 | 链接 [x](https://x.com) | 456 |

![图 ${i}](images/pic-${i % 3}.png "图注 ${i}") ![[pic-${(i + 1) % 3}.png]]

![缺失的图](images/missing-${i}.png)

---

[^n${i}]: 第 ${i + 1} 节的脚注，带 *格式*。
`;
}

/** A stress article of at least `chars` characters using every element. */
export function stressArticle(chars = 20000): string {
  let text = '# 压力测试文章\n\n';
  for (let i = 0; text.length < chars; i++) text += section(i) + '\n';
  return text;
}

const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

export const BENCH_IMAGES: Record<string, string> = {
  'images/cover.png': PNG,
  'images/pic-0.png': PNG,
  'images/pic-1.png': PNG,
  'images/pic-2.png': PNG,
};
