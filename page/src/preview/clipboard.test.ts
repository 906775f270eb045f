// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import type { ClipboardPayload } from '../render/copy';
import { writeArticleToClipboard } from './clipboard';

// A stand-in for the host's clipboard write.
function fakeHost(fail: boolean) {
  const calls: ClipboardPayload[] = [];
  const write = async (p: ClipboardPayload) => {
    calls.push(p);
    if (fail) throw '剪贴板被别的程序占着';
  };
  return { calls, write };
}

const ARTICLE =
  '<section style="width:100%"><h1 data-line="0" style="color:#333">题</h1>' +
  '<pre style="margin:0"><code>a\nb</code></pre><table style="width:100%"><tr><td>x</td></tr></table></section>';

describe('copy in the shell', () => {
  it('hands the cleaned HTML and its text twin to the host unchanged', async () => {
    const host = fakeHost(false);
    expect(await writeArticleToClipboard(Promise.resolve(ARTICLE), host.write)).toBe(true);
    expect(host.calls).toHaveLength(1);
    const { html, text } = host.calls[0];
    expect(html).toBe(
      '<section style="width:100%"><h1 style="color:#333">题</h1>' +
        '<pre style="margin:0"><code>a\nb</code></pre><table style="width:100%"><tbody><tr><td>x</td></tr></tbody></table></section>',
    );
    expect(text.split('\n')).toEqual(['题', 'a', 'b', '', 'x']);
  });

  it('falls back to the copy command when the host refuses', async () => {
    const host = fakeHost(true);
    let copied = '';
    document.execCommand = ((cmd: string) => {
      copied = cmd === 'copy' ? (window.getSelection()?.toString() ?? 'copied') : '';
      return cmd === 'copy';
    }) as typeof document.execCommand;
    expect(await writeArticleToClipboard(ARTICLE, host.write)).toBe(true);
    expect(host.calls).toHaveLength(1);
    expect(copied).not.toBe('');
  });
});

describe('the paste view of the preview', () => {
  it('applies the list clean-up but keeps the scroll markers', async () => {
    const { cleanListsForPaste } = await import('../render/copy');
    const html =
      '<ul style="list-style:none"><li data-line="3" style="text-indent:-1em">' +
      '<span style="display:inline-block;width:1em">•</span>项</li></ul>';
    expect(cleanListsForPaste(html, { keepMarkers: true })).toBe(
      '<ul><li data-line="3"><section>项</section></li></ul>',
    );
    expect(cleanListsForPaste(html)).toBe('<ul><li><section>项</section></li></ul>');
  });
});
