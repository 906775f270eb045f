// Screenshots of the main layouts for the docs, from the real window: the
// sample article at 1440 × 900 (with and without the agent panel), 900 × 600
// and 1920 × 1080. Runs only when asked for (PELL_DOC_SHOTS=1).
import { writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { pngSize } from './png';
import { AppSession, removeTempFolders, sleep, startInWorkspace, waitFor } from './webdriver';

const DOCS = resolve(dirname(fileURLToPath(import.meta.url)), '../../docs');
const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;

describe.skipIf(!process.env.PELL_DOC_SHOTS)('layout screenshots for the docs', () => {
  let app: AppSession;

  beforeAll(async () => {
    ({ app } = await startInWorkspace({}));
    await waitFor(
      'the sample article',
      () => app.execute<boolean>(`return !!${ART}?.querySelector('.art-body h2')`),
      20000,
    );
  });

  afterAll(async () => {
    await app?.dispose();
    removeTempFolders();
  });

  async function shot(width: number, height: number, name: string): Promise<void> {
    await app.setWindowSize(width, height);
    await sleep(1200); // frames switch and images decode
    const png = await app.screenshot();
    expect(pngSize(png)).toEqual({ width, height });
    writeFileSync(join(DOCS, name), png);
  }

  it.each([
    // The largest first: a snapshot right after growing the window can stall.
    [1920, 1080, 'layout-1920x1080.png'],
    [1440, 900, 'layout-1440x900.png'],
    [900, 600, 'layout-900x600.png'],
  ])('at %i × %i', async (width, height, name) => {
    await shot(width, height, name);
  });

  it('at 1440 × 900 with the agent panel', async () => {
    await app.setWindowSize(1440, 900);
    await app.click(await app.find('.toolbar [aria-pressed]'));
    await waitFor('the agent panel', () =>
      app.execute<boolean>(`return !!document.querySelector('.agent-slot:not(.is-hidden) .agent-panel')`),
    );
    await shot(1440, 900, 'layout-1440x900-agent.png');
  });
});
