// `pelleditor render` against the real window's "复制为富文本": for every
// built-in theme the command line prints exactly the bytes the window hands
// the clipboard.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { BUILTIN_THEMES } from '../src/themes/builtins';
import { makePng } from '../src/testing/png';
import { AppSession, FIND, appBinary, element, openTypesetting, openWorkspace, waitFor } from './webdriver';

// What the copy reshapes: lists (tight, nested, numbered from 3, tasks),
// tables, code, quotes, footnotes, a tip block, a workspace image, formulas
// (drawn by MathJax on both sides), a YAML header left out, and text the HTML
// serialiser escapes its own way (quotes, ampersands, no-break spaces).
const ARTICLE = `---
title: 头信息里的标题
---

# 命令行与窗口

质能方程 $E=mc^2$，价格 $5 和 $6 仍是文字。

$$
\\frac{a}{b} = \\sqrt{x^2 + 1}
$$

开头一段 "引号" & 'apostrophe' <不是标签> a\u00a0b，**粗体**、*斜体*、\`code\`、==高亮==、[链接](https://example.com/?a=1&b=2 "标题")。

- 一
- 二
  - 二点一
  - 二点二

3. 三
4. 四

- [x] 做完了
- [ ] 没做完

> 引用的话
> 第二行

| 名称 | 数量 |
| --- | ---: |
| 苹果 | 3 |

\`\`\`python
def hello(name):
    return "hi " + name
\`\`\`

> [!TIP]
> 一个提示

脚注在这里[^1]。

![点](images/dot.png "图注")

---

[^1]: 脚注的内容。
`;

describe('pelleditor render against the window copy', () => {
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'pell-cli-golden-'));
    mkdirSync(join(workspace, 'images'));
    writeFileSync(join(workspace, 'images', 'dot.png'), makePng(4, 3, 5));
    writeFileSync(join(workspace, 'article.md'), ARTICLE);
    app = await AppSession.start({ navigate: false });
    await openWorkspace(app, workspace);
    await waitFor(
      'the preview',
      () => app.execute<boolean>(`${FIND} return !!find(document, '.art-body table')`),
      20000,
    );
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  it.each(BUILTIN_THEMES.map((t) => t.id))('prints the copied bytes in "%s"', async (themeId) => {
    await openTypesetting(app);
    await app.click(await element(app, `.theme-card[data-theme-id="${themeId}"] .theme-card-pick`));
    await waitFor(`${themeId} to be chosen`, () =>
      app.execute<boolean>(
        `return document.querySelector('.theme-card-pick[aria-checked="true"]')?.closest('.theme-card')?.dataset.themeId === arguments[0]`,
        themeId,
      ),
    );
    await app.pressKey('\uE00C'); // Escape closes the popover
    const before = (await app.invoke<{ html: string } | null>('test_clipboard_last')).value?.html ?? '';
    await app.click(await element(app, '.toolbar button[title^="复制为富文本"]'));
    const copied = await waitFor('the copy', async () => {
      const last = (await app.invoke<{ html: string } | null>('test_clipboard_last')).value?.html ?? '';
      return last !== before ? last : '';
    });

    const printed = execFileSync(appBinary(), ['render', join(workspace, 'article.md'), '--theme', themeId], {
      env: { ...process.env, XDG_CONFIG_HOME: join(app.home, 'config'), DISPLAY: '', WAYLAND_DISPLAY: '' },
      timeout: 30000,
    }).toString('utf8');
    expect(printed).toBe(copied);
    expect(printed).toContain('data:image/png;base64,');
    expect(printed.match(/<svg/g)?.length).toBe(2);
    expect(printed).not.toContain('头信息里的标题');
  });

  it('refuses a diagram it cannot draw instead of printing it as code', () => {
    const draft = join(workspace, 'diagram.md');
    writeFileSync(draft, '# 图\n\n```mermaid\ngraph TD; A-->B\n```\n');
    const run = spawnSync(appBinary(), ['render', draft], {
      env: { ...process.env, XDG_CONFIG_HOME: join(app.home, 'config'), DISPLAY: '', WAYLAND_DISPLAY: '' },
      timeout: 30000,
    });
    expect(run.status).toBe(1);
    expect(run.stdout.length).toBe(0);
    expect(run.stderr.toString('utf8')).toContain('文章里有 Mermaid 图表');
  });
});
