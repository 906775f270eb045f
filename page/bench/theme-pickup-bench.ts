// Theme pickup benchmark (not a test): how long a theme file written by
// another program takes to show in the preview of the real window.
//   PELL_EXECUTABLE=$PWD/../build/pelleditor npm run bench:theme
// (under a display: xvfb-run, D-Bus and a keyring as the end-to-end tests have.)
// Prints the median and the slowest of ROUNDS pickups.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { APP_URL, AppSession, waitFor } from '../e2e/webdriver';

const ROUNDS = 15;

async function main(): Promise<void> {
  const workspace = mkdtempSync(join(tmpdir(), 'pell-bench-'));
  const app = await AppSession.start({ navigate: false });
  try {
    const configDir = join(app.home, 'config', 'com.tarn-editor.app');
    mkdirSync(join(configDir, 'themes'), { recursive: true });
    writeFileSync(join(configDir, 'vault.txt'), workspace);
    await app.navigate(APP_URL);
    const crumb = () =>
      app.execute<string>(`return document.querySelector('.preview-crumbs .crumb')?.textContent ?? ''`);
    await waitFor('the preview', async () => (await crumb()) !== '', 30000);
    const times: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const name = `测速 ${i}`;
      const started = performance.now();
      writeFileSync(
        join(configDir, 'themes', `bench-${i}.json`),
        JSON.stringify({
          id: `bench-${i}`,
          name,
          description: '测速用',
          base: 'classic',
          appearance: 'light',
          accent: '#336699',
        }),
      );
      await waitFor(`theme ${i}`, async () => (await crumb()) === name, 30000);
      times.push(performance.now() - started);
    }
    times.sort((a, b) => a - b);
    const median = times[times.length >> 1];
    console.log(
      `theme file to preview: median ${median.toFixed(0)} ms, slowest ${times.at(-1)!.toFixed(0)} ms (${ROUNDS} rounds)`,
    );
    console.log('(includes up to 100 ms of polling from the driver)');
  } finally {
    await app.dispose();
    rmSync(workspace, { recursive: true, force: true });
  }
}

void main();
