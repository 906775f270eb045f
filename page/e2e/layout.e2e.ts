// The smallest supported window (900 × 600) in the real window: stacked
// editor and preview both usable.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { APP_URL, AppSession, waitFor } from './webdriver';

const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;

function longArticle(): string {
  const parts = ['# 小窗口', ''];
  for (let i = 1; i <= 40; i++) {
    parts.push(`## 第 ${i} 节`, '', `第 ${i} 节的正文，`.repeat(12), '', `- 要点 ${i}`, '');
  }
  return parts.join('\n');
}

describe('a small window in the real window', () => {
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'pell-layout-'));
    writeFileSync(join(workspace, '长文.md'), longArticle());
    app = await AppSession.start({ navigate: false });
    const configDir = join(app.home, 'config', 'com.tarn-editor.app');
    mkdirSync(configDir, { recursive: true });
    writeFileSync(join(configDir, 'vault.txt'), workspace);
    await app.navigate(APP_URL);
    await waitFor('the preview', () => app.execute<boolean>(`return !!${ART}?.querySelector('.art-body h2')`), 20000);
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  const stacked = () =>
    app.execute<boolean>(`return getComputedStyle(document.querySelector('.split-area')).flexDirection === 'column'`);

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
  });
});
