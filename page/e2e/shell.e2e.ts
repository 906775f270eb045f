import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { AppSession, alive, sleep, waitFor } from './webdriver';

describe('application shell in the real window', () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await AppSession.start();
    await waitFor('page bridge', () => app.execute<boolean>('return !!window.__pellBridge'));
  });

  afterAll(async () => {
    await app?.dispose();
  });

  it('serves the page from the embedded scheme inside the shell', async () => {
    const info = await app.execute<{ href: string; secure: boolean; inShell: boolean; os: string; title: string }>(
      `return { href: location.href, secure: window.isSecureContext,
                inShell: document.documentElement.classList.contains('in-shell'),
                os: document.documentElement.dataset.os, title: document.title };`,
    );
    expect(info.href).toBe('pell://app/index.html');
    expect(info.secure).toBe(true);
    expect(info.inShell).toBe(true);
    expect(info.os).toBe('linux');
    expect(info.title).toBe('PellEditor · Markdown 转公众号排版');
  });

  it('draws the empty frame from index.html and loads the script after it', async () => {
    const page = await app.executeAsync<{ frame: boolean; moduleTags: number; entry: string; entryStatus: number }>(`
      const done = arguments[arguments.length - 1];
      fetch('/index.html').then((r) => r.text()).then(async (html) => {
        const doc = new DOMParser().parseFromString(html, 'text/html');
        const entry = doc.querySelector('meta[name="pell-entry"]')?.getAttribute('content') ?? '';
        const entryStatus = entry ? (await fetch(entry)).status : 0;
        done({
          frame: !!doc.querySelector('#root .ff-view .ff-sidebar'),
          moduleTags: doc.querySelectorAll('script[type="module"]').length,
          entry,
          entryStatus,
        });
      }, () => done(null));`);
    expect(page.frame).toBe(true);
    expect(page.moduleTags).toBe(0);
    expect(page.entry).toMatch(/^\/assets\/index-.*\.js$/);
    expect(page.entryStatus).toBe(200);
    // Once the application has rendered, its own view has replaced the static frame.
    await waitFor('the application view', () =>
      app.execute<boolean>(`return !!document.querySelector('#root .main-view, #root .onboarding')`),
    );
    expect(await app.execute<number>(`return document.querySelectorAll('.ff-view').length`)).toBe(0);
  });

  it('blocks inline event handlers under the content security policy', async () => {
    const result = await app.executeAsync<{ ran: boolean; violation: string }>(`
      const done = arguments[arguments.length - 1];
      let violation = '';
      // Answer once the violation is reported (a busy machine may take a while), at most after 5 s.
      const finish = () => done({ ran: window.__inlineRan === true, violation });
      const timer = setTimeout(finish, 5000);
      document.addEventListener('securitypolicyviolation', (e) => {
        violation = e.violatedDirective;
        clearTimeout(timer);
        setTimeout(finish, 200);
      });
      const img = document.createElement('img');
      img.setAttribute('onerror', 'window.__inlineRan = true');
      img.src = 'missing-' + Date.now() + '.png';
      document.body.appendChild(img);`);
    expect(result.ran).toBe(false);
    expect(result.violation).toMatch(/^script-src/);
  });

  it('answers a missing embedded path with 404', async () => {
    const status = await app.executeAsync<number>(`
      const done = arguments[arguments.length - 1];
      fetch('/no/such/file.js').then(r => done(r.status), () => done(-1));`);
    expect(status).toBe(404);
  });

  it('round-trips settings through the page bridge', async () => {
    const write = await app.invoke('config_write', { key: 'e2e.key', value: '值' });
    expect(write).toEqual({ ok: true, value: null });
    const loaded = await app.invoke<Record<string, string>>('config_load');
    expect(loaded.ok).toBe(true);
    expect(loaded.value?.['e2e.key']).toBe('值');
    const bad = await app.invoke('config_write', { key: 'x' });
    expect(bad.ok).toBe(false);
    expect(typeof bad.error).toBe('string');
    expect(bad.error).toContain('value');
    expect(bad.code).toBe('bad_request');
  });

  it('delivers an event emitted on a host worker thread to a page listener', async () => {
    const got = await app.executeAsync<unknown>(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__pellBridge;
      bridge.listen('test:ping', (e) => done(e.payload)).then(() =>
        bridge.invoke('test_emit', { event: 'test:ping', payload: { n: 7, text: '好' } }));`);
    expect(got).toEqual({ n: 7, text: '好' });
  });

  it('ends the process and its children when the session ends', async () => {
    const procs = app.appProcesses();
    expect(procs.length).toBeGreaterThan(0);
    await app.close();
    await waitFor('application to exit', () => procs.every((p) => !alive(p)), 15000);
    await sleep(100);
    expect(procs.filter(alive)).toEqual([]);
  });
});
