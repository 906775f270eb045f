// Takes the documentation screenshots of the onboarding screen in the real
// window. Needs a display and the built application:
//   DISPLAY=:77 npx tsx scripts/screenshots.ts
import { writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { AppSession, sleep, waitFor } from '../e2e/webdriver';

const docs = resolve(dirname(fileURLToPath(import.meta.url)), '../../docs');

const app = await AppSession.start();
try {
  await waitFor('onboarding card', () =>
    app.execute<boolean>(`return document.body.innerText.includes('选一个工作区')`),
  );
  await sleep(600);
  writeFileSync(resolve(docs, 'screenshot-onboarding.png'), await app.screenshot());
} finally {
  await app.dispose();
}
