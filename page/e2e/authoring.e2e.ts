// Writing keys in the real window: Enter ends empty list items and quotes,
// fenced code typed by hand closes where it opened, search speaks Chinese.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { AppSession, removeTempFolders, startInWorkspace, waitFor } from './webdriver';

const ENTER = '\uE007';
const CONTROL = '\uE009';
const BACKSPACE = '\uE003';
const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;

describe('writing keys in the real window', () => {
  let app: AppSession;

  beforeAll(async () => {
    ({ app } = await startInWorkspace({ '草稿.md': '' }));
  });

  afterAll(async () => {
    await app?.dispose();
    removeTempFolders();
  });

  const editorText = () =>
    app.execute<string>(
      `return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')`,
    );

  beforeEach(async () => {
    // Start every case on an empty draft, by the keyboard.
    await app.click(await app.find('.cm-content'));
    await app.typeKeys(CONTROL + 'a' + CONTROL + BACKSPACE);
    await waitFor('an empty draft', async () => (await editorText()) === '');
  });

  it.each([
    ['a list', `- 项${ENTER}${ENTER}正文`, '- 项\n\n正文', 'p'],
    ['a task list', `- [ ] 待办${ENTER}${ENTER}正文`, '- [ ] 待办\n\n正文', 'p'],
    ['a quote', `> 引用${ENTER}${ENTER}正文`, '> 引用\n\n正文', 'p'],
  ])('one Enter on an empty item of %s ends it', async (_name, keys, text) => {
    await app.typeKeys(keys);
    await waitFor('the typed text', async () => (await editorText()) === text);
    // The words after it are an ordinary paragraph of the article, outside the block.
    await waitFor('正文 as a paragraph', () =>
      app.execute<boolean>(
        `return [...(${ART}?.querySelectorAll('.art-body > p, .art-body > section > p') ?? [])].some((p) => p.textContent === '正文')`,
      ),
    );
  });

  it('keeps the typed indentation in a fence and closes it at the fence column', async () => {
    // A person types the indentation; Enter keeps it, and the fence closes at column 0.
    await app.typeKeys(`\`\`\`ts${ENTER}if (a) {${ENTER}    go();${ENTER}\`\`\`${ENTER}后文`);
    await waitFor('the fenced text', async () => (await editorText()) === '```ts\nif (a) {\n    go();\n```\n后文');
    await waitFor('后文 after the code block', () =>
      app.execute<boolean>(`
        const body = ${ART}?.querySelector('.art-body');
        const code = body?.querySelector('pre');
        return !!code && !code.textContent.includes('后文') && body.textContent.includes('后文');`),
    );
  });

  it('opens search and replace in Chinese with the page look', async () => {
    await app.typeKeys(`第一段${ENTER}第二段`);
    await app.typeKeys(CONTROL + 'f' + CONTROL);
    await waitFor('the search panel', () => app.execute<boolean>(`return !!document.querySelector('.cm-search')`));
    const panel = await app.execute<{ placeholders: string[]; buttons: string[]; labels: string[]; look: string }>(`
      const p = document.querySelector('.cm-search');
      const next = p.querySelector('button[name=next]');
      const cs = getComputedStyle(next);
      return {
        placeholders: [...p.querySelectorAll('input.cm-textfield')].map((i) => i.placeholder),
        buttons: [...p.querySelectorAll('button.cm-button')].map((b) => b.textContent),
        labels: [...p.querySelectorAll('label')].map((l) => l.textContent),
        look: cs.backgroundImage + ' ' + cs.borderTopLeftRadius,
      };`);
    expect(panel.placeholders).toEqual(['查找', '替换为']);
    expect(panel.buttons).toEqual(['下一个', '上一个', '全选', '替换', '全部替换']);
    expect(panel.labels).toEqual(['区分大小写', '正则', '整词']);
    expect(panel.look).toBe('none 6px');
    // It works, too: the focused field finds the word.
    await app.typeKeys('第二' + ENTER);
    await waitFor('the match selected', () =>
      app.execute<boolean>(`return !!document.querySelector('.cm-searchMatch-selected')`),
    );
    await app.pressKey('\uE00C');
  });
});
