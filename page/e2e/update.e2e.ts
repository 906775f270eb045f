// Self-update in the real window against a local release feed signed with a
// key made here: the silent check shows the pill, the dialog shows the notes
// and the date, a tampered package is refused without touching the AppImage,
// and a retry with the genuine package installs it.
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';
import {
  chmodSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { alive, appBinary, AppSession, openWorkspace, sleep, waitFor } from './webdriver';

/** Ends the session; the web process may still be writing its shader cache for a moment. */
async function disposeApp(app: AppSession | undefined): Promise<void> {
  if (!app) return;
  try {
    await app.dispose();
  } catch {
    for (let i = 0; i < 20 && existsSync(app.home); i++) {
      await sleep(250);
      try {
        rmSync(app.home, { recursive: true, force: true });
      } catch {
        // still busy
      }
    }
  }
}

/** The window on a local feed, with `workspace` remembered. */
async function startOnFeed(port: number, publicKey: string, workspace: string, env: Record<string, string> = {}) {
  const app = await AppSession.start({
    navigate: false,
    env: { PELL_UPDATE_FEED: `http://127.0.0.1:${port}/latest.json`, PELL_UPDATE_PUBKEY: publicKey, ...env },
  });
  await openWorkspace(app, workspace);
  return app;
}

/** The same, run from an AppImage (the runtime mounts it where the program runs from). */
function startFromAppImage(port: number, publicKey: string, appimage: string, workspace: string) {
  return startOnFeed(port, publicKey, workspace, { APPIMAGE: appimage, APPDIR: dirname(appBinary()) });
}

/** Listens on a free port of 127.0.0.1. */
async function listenLocal(server: Server): Promise<number> {
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return (server.address() as { port: number }).port;
}

/** A workspace holding one draft. */
function workspaceWith(draft: string): string {
  const dir = mkdtempSync(join(tmpdir(), 'pell-ws-'));
  writeFileSync(join(dir, 'hello.md'), draft);
  return dir;
}

/** An installed AppImage in a folder of its own. */
function installedAppImage(bytes: Buffer | string, mode: number): { appimageDir: string; appimage: string } {
  const appimageDir = mkdtempSync(join(tmpdir(), 'pell-appimage-'));
  const appimage = join(appimageDir, 'PellEditor.AppImage');
  writeFileSync(appimage, bytes);
  chmodSync(appimage, mode);
  return { appimageDir, appimage };
}

function minisignKey(): { publicKey: string; sign(data: Buffer): string } {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x as string, 'base64url');
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    publicKey: Buffer.from(keyFile).toString('base64'),
    sign(data: Buffer) {
      const hash = createHash('blake2b512').update(data).digest();
      const sig = sign(null, hash, privateKey as KeyObject);
      const comment = 'timestamp:1790000000\tfile:PellEditor.AppImage';
      const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey as KeyObject);
      const file =
        'untrusted comment: signature from the e2e key\n' +
        Buffer.concat([Buffer.from('ED'), keyId, sig]).toString('base64') +
        `\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
      return Buffer.from(file).toString('base64');
    },
  };
}

describe('self-update in the real window', () => {
  const key = minisignKey();
  const genuine = Buffer.from('#!/bin/sh\necho new version 0.2.0\n'.repeat(2000));
  const tampered = Buffer.from(genuine);
  tampered[100] ^= 0x20;
  const oldBytes = Buffer.from('#!/bin/sh\necho old version\n');
  let served = tampered;
  let server: Server;
  let port = 0;
  let app: AppSession;
  let dir: string;
  let appimageDir: string;
  let appimage: string;

  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === '/latest.json') {
        res.setHeader('content-type', 'application/json');
        res.end(
          JSON.stringify({
            version: '0.2.0',
            notes: '  新增：自动更新。\n修复：若干问题。  ',
            pub_date: '2026-10-01T08:00:00Z',
            platforms: {
              'linux-x86_64': { url: `http://127.0.0.1:${port}/pkg`, signature: key.sign(genuine) },
            },
          }),
        );
      } else if (req.url === '/pkg') {
        res.setHeader('content-length', String(served.length));
        res.end(served);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    port = await listenLocal(server);
    dir = workspaceWith('# 你好\n\n正文。\n');
    ({ appimageDir, appimage } = installedAppImage(oldBytes, 0o755));

    app = await startFromAppImage(port, key.publicKey, appimage, dir);
  });

  afterAll(async () => {
    await disposeApp(app);
    await new Promise((ok) => server?.close(ok));
    rmSync(dir, { recursive: true, force: true });
    rmSync(appimageDir, { recursive: true, force: true });
  });

  /** An element reference, whatever key the driver uses for it. */
  async function element(css: string): Promise<string> {
    const ref = await app.execute<Record<string, string> | null>('return document.querySelector(arguments[0])', css);
    const key = ref ? Object.keys(ref).find((k) => k.startsWith('element-')) : undefined;
    if (!ref || !key) throw new Error('no element ' + css);
    return ref[key]!;
  }

  const textOf = (css: string) =>
    app.execute<string>('return document.querySelector(arguments[0])?.textContent ?? ""', css);

  it('shows the pill after the silent check and the notes and date in the dialog', async () => {
    await waitFor(
      'the new-version pill',
      () => app.execute<boolean>(`return !!document.querySelector('.pill-new')`),
      20000,
    );
    expect(await textOf('.pill-new')).toBe('新版本');
    await app.click(await element('.pill-new'));
    await waitFor('the update dialog', () =>
      app.execute<boolean>(`return !!document.querySelector('[aria-label="应用更新"]')`),
    );
    const dialog = await textOf('[aria-label="应用更新"]');
    expect(dialog).toContain('有新版本');
    expect(dialog).toContain('v0.1.3');
    expect(dialog).toContain('v0.2.0');
    expect(dialog).toContain('2026-10-01');
    expect(dialog).not.toContain('T08:00');
    expect((await textOf('.update-notes .release-notes')).trim()).toBe('新增：自动更新。\n修复：若干问题。');
    const lastCheck = await app.invoke<Record<string, string>>('config_load');
    expect(Number(lastCheck.value?.['update.lastCheck'])).toBeGreaterThan(0);
  });

  it('refuses a tampered package and leaves the AppImage as it was', async () => {
    expect(await textOf('[aria-label="应用更新"] .btn-primary')).toBe('下载并安装');
    await app.click(await element('[aria-label="应用更新"] .btn-primary'));
    await waitFor(
      'the error',
      () => app.execute<boolean>(`return !!document.querySelector('.update-dialog .update-error')`),
      20000,
    );
    expect(await textOf('.update-dialog .update-error')).toContain('更新包的签名验不过');
    expect(readFileSync(appimage).equals(oldBytes)).toBe(true);
    expect(readdirSync(appimageDir)).toEqual(['PellEditor.AppImage']);
  });

  it('installs the genuine package on retry', async () => {
    served = genuine;
    expect(await textOf('[aria-label="应用更新"] .btn-primary')).toBe('重试');
    await app.click(await element('[aria-label="应用更新"] .btn-primary'));
    await waitFor('the ready dialog', async () => (await textOf('.update-dialog h2')) === '更新已就绪', 20000);
    expect(await textOf('[aria-label="应用更新"]')).toContain('立即重启');
    expect(readFileSync(appimage).equals(genuine)).toBe(true);
    expect(statSync(appimage).mode & 0o111).toBe(0o111);
    expect(readdirSync(appimageDir)).toEqual(['PellEditor.AppImage']);
  });
});

describe('self-update from a package install', () => {
  const key = minisignKey();
  const pkg = Buffer.from('package bytes');
  let server: Server;
  let port = 0;
  let app: AppSession;
  let dir: string;

  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === '/latest.json') {
        res.end(JSON.stringify({ version: '0.2.0', url: `http://127.0.0.1:${port}/pkg`, signature: key.sign(pkg) }));
      } else {
        res.end(pkg);
      }
    });
    port = await listenLocal(server);
    dir = workspaceWith('# 你好\n');
    app = await startOnFeed(port, key.publicKey, dir);
  });

  afterAll(async () => {
    await disposeApp(app);
    await new Promise((ok) => server?.close(ok));
    rmSync(dir, { recursive: true, force: true });
  });

  it('explains that only the AppImage updates itself', async () => {
    const has = (css: string) => app.execute<boolean>('return !!document.querySelector(arguments[0])', css);
    await waitFor('the new-version pill', () => has('.pill-new'), 20000);
    await app.execute(`document.querySelector('.pill-new').click()`);
    await waitFor('the update dialog', () => has('.update-dialog .btn-primary'));
    await app.execute(`document.querySelector('.update-dialog .btn-primary').click()`);
    await waitFor('the error', () => has('.update-dialog .update-error'), 20000);
    const text = await app.execute<string>(`return document.querySelector('.update-dialog .update-error').textContent`);
    expect(text).toContain('这种安装方式不支持自动更新（Linux 上只有 AppImage 可以），请到发布页下载新版本。');
    // Nothing to retry into: the failure keeps the info, so "重试" is offered.
    expect(await app.execute<string>(`return document.querySelector('.update-dialog .btn-primary').textContent`)).toBe(
      '重试',
    );
  });
});

// Closing the window never waits for the updater: not for a feed that accepts
// and never answers (the silent check after start), not for a package that
// trickles in a byte at a time; the half-written package is removed.
describe('closing the window while the updater waits', () => {
  const key = minisignKey();
  const pkg = Buffer.alloc(4 << 20, 7);
  const requests: string[] = [];
  const open = new Set<import('node:net').Socket>();
  let silentFeed = false;
  let server: Server;
  let port = 0;
  let dir: string;
  let appimageDir: string;
  let appimage: string;

  beforeAll(async () => {
    server = createServer((req, res) => {
      requests.push(req.url ?? '');
      if (req.url === '/latest.json') {
        if (silentFeed) return; // accepted, never answered
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify({ version: '0.2.0', url: `http://127.0.0.1:${port}/pkg`, signature: key.sign(pkg) }));
      } else if (req.url === '/pkg') {
        res.setHeader('content-length', String(pkg.length));
        res.write(pkg.subarray(0, 64 * 1024));
        let at = 64 * 1024;
        const drip = setInterval(() => {
          if (res.destroyed || at >= pkg.length) return clearInterval(drip);
          res.write(pkg.subarray(at, ++at));
        }, 100);
        res.on('close', () => clearInterval(drip));
      }
    });
    server.on('connection', (socket) => {
      open.add(socket);
      socket.on('close', () => open.delete(socket));
    });
    port = await listenLocal(server);
    dir = workspaceWith('# 你好\n');
    ({ appimageDir, appimage } = installedAppImage('#!/bin/sh\necho old version\n', 0o700));
  });

  afterAll(async () => {
    for (const socket of open) socket.destroy();
    await new Promise((ok) => server?.close(ok));
    rmSync(dir, { recursive: true, force: true });
    rmSync(appimageDir, { recursive: true, force: true });
  });

  const start = () => startFromAppImage(port, key.publicKey, appimage, dir);

  /** Closes the window and answers whether the application's processes all ended. */
  async function closeAndEnded(app: AppSession): Promise<boolean> {
    const processes = app.appProcesses();
    await disposeApp(app);
    return !processes.some(alive);
  }

  it('ends the silent check of a feed that never answers', async () => {
    silentFeed = true;
    const app = await start();
    await waitFor('the silent check to reach the feed', () => requests.includes('/latest.json'), 20000);
    expect(await closeAndEnded(app)).toBe(true);
  }, 60000);

  it('ends a stalled download and removes the partial package', async () => {
    silentFeed = false;
    const app = await start();
    const el = async (css: string) => {
      await waitFor(css, () => app.execute<boolean>('return !!document.querySelector(arguments[0])', css), 20000);
      return app.find(css);
    };
    await app.click(await el('.pill-new'));
    await app.click(await el('[aria-label="应用更新"] .btn-primary'));
    const partial = () => readdirSync(appimageDir).filter((n) => n.startsWith('.PellEditor.AppImage.update-'));
    await waitFor('the download to begin', () => partial().length === 1, 20000);
    expect(await closeAndEnded(app)).toBe(true);
    expect(readdirSync(appimageDir)).toEqual(['PellEditor.AppImage']);
    expect(readFileSync(appimage, 'utf8')).toBe('#!/bin/sh\necho old version\n');
  }, 60000);
});
