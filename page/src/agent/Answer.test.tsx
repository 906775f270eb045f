// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import Answer from './Answer';

(globalThis as unknown as { IS_REACT_ACT_ENVIRONMENT: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function render(text: string): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => {
    root.render(<Answer text={text} streaming={false} />);
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 50));
  });
  return host;
}

describe('agent answers', () => {
  it('render Markdown', async () => {
    const host = await render('改好了，加了**一行**。\n\n- 一\n- 二\n\n[文档](https://example.com/a)');
    expect(host.querySelector('[data-streamdown="strong"], strong')?.textContent).toBe('一行');
    expect(host.querySelectorAll('li').length).toBe(2);
    expect(host.querySelector('a')?.getAttribute('href')).toBe('https://example.com/a');
  });

  it.each([
    ['<script>window.__x = 1</script>hello', 'script'],
    ['<img src="https://example.com/t.png" onerror="window.__x = 1">', 'img'],
    ['<iframe src="https://example.com"></iframe>', 'iframe'],
    ['![远程图](https://example.com/track.png)', 'img'],
    ['<div onclick="alert(1)">x</div>', '[onclick]'],
  ])('never turn %s into markup', async (text, selector) => {
    const host = await render(text);
    expect(host.querySelector(selector)).toBe(null);
    expect(host.querySelector('[onerror], [onclick], object, embed, style')).toBe(null);
  });

  it('shows an image as its alt text and drops script links', async () => {
    const host = await render('![远程图](https://example.com/track.png) [点我](javascript:alert(1))');
    expect(host.textContent).toContain('［图片：远程图］');
    expect(host.querySelector('a[href^="javascript"]')).toBe(null);
  });
});
