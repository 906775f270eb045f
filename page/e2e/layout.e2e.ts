// The smallest supported window (900 × 600) in the real window: stacked
// editor and preview both usable.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { makePng } from '../src/testing/png';
import { AppSession, openWorkspace, waitFor } from './webdriver';

const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;

function longArticle(): string {
  const parts = ['# 小窗口', ''];
  for (let i = 1; i <= 40; i++) {
    parts.push(`## 第 ${i} 节`, '', `第 ${i} 节的正文，`.repeat(12), '', `- 要点 ${i}`, '');
  }
  // An image brings the image warning into the preview's head.
  parts.push('![[dot.png]]', '');
  return parts.join('\n');
}

describe('a small window in the real window', () => {
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'pell-layout-'));
    writeFileSync(join(workspace, '长文.md'), longArticle());
    mkdirSync(join(workspace, 'images'));
    writeFileSync(join(workspace, 'images', 'dot.png'), makePng(40, 30, 5));
    app = await AppSession.start({ navigate: false });
    await openWorkspace(app, workspace);
    await waitFor('the preview', () => app.execute<boolean>(`return !!${ART}?.querySelector('.art-body h2')`), 20000);
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  const stacked = () =>
    app.execute<boolean>(`return getComputedStyle(document.querySelector('.split-area')).flexDirection === 'column'`);

  const panes = () =>
    app.execute<{ preview: number; editor: number; agentFloats: boolean; cut: string[]; label: string | null }>(`
      const crumbs = document.querySelector('.preview-crumbs');
      return {
        preview: document.querySelector('.preview-pane').getBoundingClientRect().width,
        editor: document.querySelector('.editor-pane').getBoundingClientRect().width,
        agentFloats: [...document.querySelectorAll('.agent-slot')].some((s) => getComputedStyle(s).position === 'fixed'),
        cut: [...crumbs.querySelectorAll('.crumb')].filter((c) => c.scrollWidth > c.clientWidth + 1
          || c.getBoundingClientRect().right > crumbs.getBoundingClientRect().right + 1).map((c) => c.textContent),
        label: document.querySelector('.preview-mode')?.textContent ?? null,
      };`);

  it('opens the agent panel without squeezing the preview under its minimum', async () => {
    await app.setWindowSize(1440, 900);
    await waitFor('the image warning', () => app.execute<boolean>(`return !!document.querySelector('.preview-warn')`));
    await app.click(await app.find('.toolbar [aria-pressed]'));
    await waitFor('the agent panel', () =>
      app.execute<boolean>(`return !!document.querySelector('.agent-slot:not(.is-hidden) .agent-panel')`),
    );
    // Three columns fit at 1440: the editor narrowed, the preview kept 430 px and its head whole.
    const wide = await waitFor('the panes to settle', async () => {
      const p = await panes();
      return p.preview >= 430 ? p : null;
    });
    expect(wide.agentFloats).toBe(false);
    expect(wide.editor).toBeGreaterThanOrEqual(180);
    expect(wide.cut).toEqual([]);
    expect(wide.label).toBe('手机版式');
    // Too small for three columns: the panel floats over the edge instead.
    await app.setWindowSize(1180, 800);
    const narrow = await waitFor('the floating panel', async () => {
      const p = await panes();
      return p.agentFloats ? p : null;
    });
    expect(narrow.preview).toBeGreaterThanOrEqual(430);
    expect(narrow.cut).toEqual([]);
    await app.click(await app.find('.toolbar [aria-pressed]'));
  });

  it('keeps a long draft scrolling inside the pane, beside the outline when it is open', async () => {
    await app.setWindowSize(1440, 900);
    const box = () =>
      app.execute<{ pane: number; scroller: number; scrollable: boolean; host: number; outline: number | null }>(`
        const scroller = document.querySelector('.cm-scroller');
        const outline = document.querySelector('.outline');
        return {
          pane: document.querySelector('.editor-body').getBoundingClientRect().bottom,
          scroller: scroller.getBoundingClientRect().bottom,
          scrollable: scroller.scrollHeight > scroller.clientHeight + 100,
          host: document.querySelector('.editor-host').getBoundingClientRect().right,
          outline: outline ? outline.getBoundingClientRect().left : null,
        };`);
    const closed = await box();
    expect(closed.scrollable).toBe(true);
    expect(closed.scroller).toBeLessThanOrEqual(closed.pane + 1);
    await app.click(await app.find('.editor-outline-toggle'));
    await waitFor('the outline', () => app.execute<boolean>(`return !!document.querySelector('.outline')`));
    const open = await box();
    expect(open.outline).not.toBeNull();
    expect(open.host).toBeLessThanOrEqual(open.outline! + 1);
    expect(open.scrollable).toBe(true);
    await app.click(await app.find('.editor-outline-toggle'));
  });

  it('stacks editor and preview at 900 × 600 and leaves room in both', async () => {
    await app.setWindowSize(900, 600);
    await waitFor('the stacked layout', stacked);
    await waitFor('the preview without a frame', () =>
      app.execute<boolean>(`return document.querySelector('[data-frame]')?.dataset.frame === 'plain'`),
    );
    const room = await app.execute<{ editor: number; lineHeight: number; article: number; width: number }>(`
      return {
        editor: document.querySelector('.cm-scroller').clientHeight,
        lineHeight: parseFloat(getComputedStyle(document.querySelector('.cm-content')).lineHeight),
        article: document.querySelector('.art-scroll').clientHeight,
        width: window.innerWidth,
      };`);
    expect(room.width).toBeLessThanOrEqual(900);
    expect(room.editor / room.lineHeight).toBeGreaterThanOrEqual(7);
    expect(room.article).toBeGreaterThanOrEqual(160);
    // No phone is drawn here, so the head names no phone.
    expect((await panes()).label).toBeNull();
  });
});
