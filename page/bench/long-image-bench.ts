// Long-image benchmark (not a test): the 20,000-character stress article
// exported through the toolbar's "长图" in the real window; prints the time
// from the press to the PNG bytes (the mark the renderer sets); the host's
// test hook answers the save dialog.
// Needs a display and WebKitWebDriver:
//   xvfb-run -a -s "-screen 0 1600x1000x24" npm run bench:long-image
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { APP_URL, AppSession, waitFor } from '../e2e/webdriver';
import { BENCH_IMAGES, stressArticle } from './fixtures';

const WARMUP = 1;
const RUNS = 3;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

async function main(): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-bench-'));
  // The full stress article lays out taller than the canvas limit and is refused;
  // BENCH_CHARS picks a shorter one.
  const article = stressArticle(Number(process.env.BENCH_CHARS) || 20000);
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
      JSON.stringify({
        [dir]: { themeId: 'classic', densityId: 'standard', linkFootnotes: false, activeId: 'stress.md' },
      }),
    );
    await app.navigate(APP_URL);
    await waitFor('the editor', () => app.execute<boolean>(`return !!document.querySelector('.cm-content')`), 20000);
    const out = join(app.home, 'exports');
    mkdirSync(out, { recursive: true });
    const hook = await app.invoke('test_save_folder', { folder: out });
    if (!hook.ok) throw new Error('save hook: ' + hook.error);
    const times: number[] = [];
    for (let run = 0; run < WARMUP + RUNS; run++) {
      await app.execute(`
        performance.clearMarks('long-image:png');
        window.__benchStart = performance.now();
        [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent === '长图').click();`);
      const ms = await waitFor(
        'the PNG',
        () =>
          app.execute<number | string | null>(`
            const mark = performance.getEntriesByName('long-image:png')[0];
            if (mark) return mark.startTime - window.__benchStart;
            const status = document.querySelector('.status-text')?.textContent ?? '';
            const busy = [...document.querySelectorAll('.toolbar button')].some((b) => b.textContent === '渲染中…');
            return busy || status === '' ? null : status;`),
        300000,
      );
      if (typeof ms !== 'number') throw new Error(String(ms));
      await waitFor('the button back', () =>
        app.execute<boolean>(
          `return [...document.querySelectorAll('.toolbar button')].some((b) => b.textContent === '长图' && !b.disabled)`,
        ),
      );
      if (run >= WARMUP) times.push(ms);
    }
    console.log(
      `long image, stress article (${article.length} chars): median ${median(times).toFixed(0)} ms to PNG bytes over ${RUNS} runs (${times.map((t) => t.toFixed(0)).join(', ')})`,
    );
  } finally {
    // A web process still writing its caches must not hide the result or the error.
    await app.dispose().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
