// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { BENCH_IMAGES, stressArticle } from '../../bench/fixtures';
import { compile } from '../render/compiler';
import { removeTitle } from '../render/html';
import { buildPreview } from '../render/previewBuild';
import { sanitizeArticleHtml } from '../render/sanitize';
import { CLASSIC } from '../themes';
import { createArticleBody } from './articleBody';

const render = (html: string) => sanitizeArticleHtml(html);

/** What a full render of the article puts in the DOM. */
function fullRender(text: string): string {
  const el = document.createElement('div');
  el.innerHTML = render(removeTitle(compile(text, CLASSIC, BENCH_IMAGES).body));
  return el.innerHTML;
}

function mounted() {
  const container = document.createElement('div');
  const body = createArticleBody(container, render);
  const show = (text: string) => body.update(buildPreview(text, CLASSIC, BENCH_IMAGES, null).units);
  return { container, show };
}

const BASE = stressArticle(1500);
const para = BASE.indexOf('\n\n', 200) + 2;

// Each edit is applied to the text the one before left.
const EDITS: [string, (t: string) => string][] = [
  ['a character typed into a paragraph', (t) => t.slice(0, para) + '字' + t.slice(para)],
  ['two new paragraphs above everything', (t) => t.replace('\n\n', '\n\n新段落\n\n又一段\n\n')],
  ['a raw div opened, enclosing the rest', (t) => t.slice(0, para) + '<div class="x">\n\n' + t.slice(para)],
  ['the raw div closed again', (t) => t + '\n\n</div>\n\n尾巴'],
  ['the raw div removed', (t) => t.replace('<div class="x">\n\n', '')],
  ['the title removed', (t) => t.replace(/^# .*\n/, '')],
  ['a paragraph deleted', (t) => t.slice(0, para) + t.slice(t.indexOf('\n\n', para + 1) + 2)],
  ['everything deleted', () => ''],
  ['the article back', () => BASE],
];

describe('the preview body patched unit by unit', () => {
  it('holds what a full render holds after every edit', () => {
    const { container, show } = mounted();
    let text = BASE;
    show(text);
    expect(container.innerHTML).toBe(fullRender(text));
    for (const [what, edit] of EDITS) {
      text = edit(text);
      show(text);
      expect(container.innerHTML, what).toBe(fullRender(text));
    }
  }, 60_000);

  it('parses only the changed unit and keeps the nodes and images of the others', () => {
    const { container, show } = mounted();
    show(BASE);
    const images = Array.from(container.querySelectorAll('img'));
    const blocks = Array.from(container.children);
    expect(images.length).toBeGreaterThan(0);
    // One character typed into the first paragraph after the title.
    const edited = BASE.slice(0, para) + '字' + BASE.slice(para);
    expect(show(edited)).toBe(1);
    expect(Array.from(container.querySelectorAll('img'))).toEqual(images);
    const kept = Array.from(container.children).filter((el) => blocks.includes(el));
    expect(kept.length).toBe(blocks.length - 1);
    // Lines added above renumber the units that stay; raw HTML is parsed again.
    const units = buildPreview('\n\n' + edited, CLASSIC, BENCH_IMAGES, null).units;
    expect(show('\n\n' + edited)).toBe(units.filter((u) => u.raw).length);
    expect(Array.from(container.querySelectorAll('img'))).toEqual(images);
    expect(container.innerHTML).toBe(fullRender('\n\n' + edited));
  });

  it('moves a loaded image into the block that replaced the one holding it', () => {
    const { container, show } = mounted();
    const text = '# 题\n\n前文\n\n说明 ![图](images/pic-0.png) 后';
    show(text);
    const img = container.querySelector('img')!;
    show(text.replace('说明', '改过的说明'));
    expect(container.querySelector('img')).toBe(img);
    expect(container.innerHTML).toBe(fullRender(text.replace('说明', '改过的说明')));
  });
});
