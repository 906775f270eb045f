// The window keeps its page: nothing in it can navigate or reload the main
// frame once the application has loaded, and closing the window while a
// request hangs ends the process at once.
import { createServer, type Server, type Socket } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { APP_URL, AppSession, alive, sleep, waitFor } from './webdriver';

describe('the main frame stays on the application page', () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await AppSession.start();
    await waitFor('page bridge', () => app.execute<boolean>('return !!window.__pellBridge'));
  });

  afterAll(async () => {
    await app?.dispose();
  });

  const attempts: [string, string][] = [
    ['about:blank', `location.href = 'about:blank'`],
    ['a reload', `location.reload()`],
    ['the page itself again', `location.href = ${JSON.stringify(APP_URL)}`],
    ['another address', `location.href = 'http://127.0.0.1:9/'`],
    [
      'a meta refresh to about:blank',
      `const m = document.createElement('meta'); m.httpEquiv = 'refresh';
       m.content = '0;url=about:blank'; document.head.appendChild(m);`,
    ],
    [
      'a meta refresh reloading the page',
      `const m = document.createElement('meta'); m.httpEquiv = 'refresh';
       m.content = '0;url=${APP_URL}'; document.head.appendChild(m);`,
    ],
  ];

  for (const [what, script] of attempts) {
    it(`refuses ${what}`, async () => {
      const marker = `${what}-${Math.random()}`;
      await app.execute(`window.__keep = arguments[0]; setTimeout(() => { ${script} }, 0); return true;`, marker);
      // Long enough for a refused navigation to have happened if it were allowed.
      await sleep(1500);
      const state = await app.execute<{ href: string; keep: string }>(
        'return { href: location.href, keep: window.__keep };',
      );
      expect(state).toEqual({ href: APP_URL, keep: marker });
    });
  }

  it('still follows an anchor inside the page', async () => {
    await app.execute(`window.__keep = 'anchor'; location.hash = 'note-1'; return true;`);
    const state = await waitFor('the anchor jump', () =>
      app.execute<{ hash: string; keep: string } | null>(
        `return location.hash === '#note-1' ? { hash: location.hash, keep: window.__keep } : null;`,
      ),
    );
    expect(state).toEqual({ hash: '#note-1', keep: 'anchor' });
    await app.execute(`history.replaceState(null, '', location.pathname); return true;`);
  });
});

describe('closing the window while a request hangs', () => {
  let server: Server;
  let port = 0;
  const sockets: Socket[] = [];
  let requests = 0;
  let hungUp = 0;

  beforeAll(async () => {
    // Takes the request and never answers.
    server = createServer((socket) => {
      sockets.push(socket);
      socket.on('data', () => {
        requests += 1;
      });
      socket.on('close', () => {
        hungUp += 1;
      });
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    port = (server.address() as AddressInfo).port;
  });

  afterAll(async () => {
    for (const s of sockets) s.destroy();
    await new Promise((ok) => server.close(ok));
  });

  it('cancels the request and ends the process', async () => {
    const app = await AppSession.start();
    try {
      await waitFor('page bridge', () => app.execute<boolean>('return !!window.__pellBridge'));
      await app.execute(
        `window.__pellBridge.invoke('plugin:http|fetch', { url: arguments[0], timeoutMs: 600000 }).catch(() => {});
         return true;`,
        `http://127.0.0.1:${port}/slow`,
      );
      await waitFor('the request to arrive', () => requests > 0);
      const procs = app.appProcesses();
      expect(procs.length).toBeGreaterThan(0);
      await app.close();
      // Without cancellation the process would wait for the request's ten-minute limit.
      await waitFor('the application to exit', () => procs.every((p) => !alive(p)), 15000);
      await waitFor('the request to be dropped', () => hungUp > 0, 5000);
      expect(hungUp).toBe(1);
    } finally {
      await app.dispose();
    }
  });
});
