// Long-image benchmark (not a test): the 20,000-character stress article
// exported through the toolbar's "长图" in the real window; prints the time
// from the press to the PNG bytes (the moment the save dialog is asked for).
// Needs a display and WebKitWebDriver:
//   xvfb-run -a -s "-screen 0 1600x1000x24" npm run bench:long-image
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { APP_URL, AppSession, waitFor } from '../e2e/webdriver';
import { BENCH_IMAGES, stressArticle } from './fixtures';

const WARMUP = 1;
const RUNS = 5;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

async function main(): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-bench-'));
  const article = stressArticle(20000);
  writeFileSync(join(dir, 'stress.md'), article);
  mkdirSync(join(dir, 'images'));
  for (const [path, url] of Object.entries(BENCH_IMAGES)) {
    writeFileSync(join(dir, path), Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  }
  const app = await AppSession.start({ navigate: false });
  try {
    const config = join(app.home, 'config', 'com.tarn-editor.app');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, 'vault.txt'), dir);
    writeFileSync(
      join(config, 'prefs.json'),
      JSON.stringify({ [dir]: { themeId: 'classic', densityId: 'standard', linkFootnotes: false, activeId: 'stress.md' } }),
    );
    await app.navigate(APP_URL);
    await waitFor('the editor', () => app.execute<boolean>(`return !!document.querySelector('.cm-content')`), 20000);
    // The save dialog is answered with "cancel" once the PNG exists; its request time is the end mark.
    await app.execute(`
      window.__benchEnd = null;
      const h = window.webkit.messageHandlers.pell;
      const post = h.postMessage.bind(h);
      h.postMessage = (msg) => {
        if (msg && msg.cmd === 'plugin:dialog|save') {
          window.__benchEnd = performance.now();
          return Promise.resolve({ ok: true, value: null });
        }
        return post(msg);
      };`);
    const times: number[] = [];
    for (let run = 0; run < WARMUP + RUNS; run++) {
      const ms = await app.executeAsync<number | string>(`
        const done = arguments[arguments.length - 1];
        const button = [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent === '长图');
        window.__benchEnd = null;
        const start = performance.now();
        button.click();
        const poll = () => {
          if (window.__benchEnd !== null) done(window.__benchEnd - start);
          else if (performance.now() - start > 120000) done('timed out');
          else setTimeout(poll, 5);
        };
        poll();`);
      if (typeof ms !== 'number') throw new Error(String(ms));
      await waitFor('the button back', () =>
        app.execute<boolean>(`return [...document.querySelectorAll('.toolbar button')].some((b) => b.textContent === '长图' && !b.disabled)`),
      );
      if (run >= WARMUP) times.push(ms);
    }
    console.log(`long image, stress article (${article.length} chars): median ${median(times).toFixed(0)} ms to PNG bytes over ${RUNS} runs (${times.map((t) => t.toFixed(0)).join(', ')})`);
  } finally {
    await app.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
