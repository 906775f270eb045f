// A small W3C WebDriver client for WebKitWebDriver driving the real window.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const APP_URL = 'pell://app/index.html';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export function appBinary(): string {
  return process.env.PELL_EXECUTABLE ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../build/pelleditor');
}

export async function freePort(): Promise<number> {
  return new Promise((ok, bad) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? ok(address.port) : bad(new Error('no port'))));
    });
  });
}

const tempFolders: string[] = [];

/** A fresh folder under the system's temporary folder, removed by removeTempFolders(). */
export function tempFolder(prefix: string): string {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  tempFolders.push(dir);
  return dir;
}

export function removeTempFolders(): void {
  for (const dir of tempFolders.splice(0))
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}

/** A script prelude defining `find(root, selector)`: the document or any shadow root inside it. */
export const FIND = `
  const find = (root, sel) => {
    const hit = root.querySelector(sel);
    if (hit) return hit;
    for (const el of root.querySelectorAll('*')) {
      if (el.shadowRoot) {
        const inner = find(el.shadowRoot, sel);
        if (inner) return inner;
      }
    }
    return null;
  };`;

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs = 10000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v as T;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ': ' + String(last) : ''}`);
    await sleep(100);
  }
}

/** Process ids of `pid` and all of its descendants, from /proc. */
export function processTree(pid: number): number[] {
  const parents = new Map<number, number[]>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const list = parents.get(ppid) ?? [];
      list.push(Number(name));
      parents.set(ppid, list);
    } catch {
      // gone meanwhile
    }
  }
  const out: number[] = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift()!;
    out.push(p);
    queue.push(...(parents.get(p) ?? []));
  }
  return out;
}

export function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return false;
  }
}

export type Env = Record<string, string>;

// Shift, Control, Alt and Meta: each occurrence in typed text presses or releases the key.
const MODIFIERS = new Set(['\uE008', '\uE009', '\uE00A', '\uE03D']);

/**
 * A keyboard input source pressing each character of `text` in turn; a
 * modifier stays down until it appears again (or the text ends), as with
 * element send-keys.
 */
function keyboard(text: string): { type: string; id: string; actions: { type: string; value?: string }[] } {
  const held = new Set<string>();
  const actions: { type: string; value?: string }[] = [];
  for (const c of text) {
    if (MODIFIERS.has(c)) {
      actions.push({ type: held.has(c) ? 'keyUp' : 'keyDown', value: c });
      if (held.has(c)) held.delete(c);
      else held.add(c);
    } else {
      actions.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c });
    }
  }
  for (const c of held) actions.push({ type: 'keyUp', value: c });
  return { type: 'key', id: 'keyboard', actions };
}

export class AppSession {
  private constructor(
    readonly driver: ChildProcess,
    readonly base: string,
    readonly sessionId: string,
    readonly home: string,
  ) {}

  /**
   * Starts WebKitWebDriver with an isolated configuration, data and cache home,
   * opens a session on the application (or another program that takes
   * `--automation`) and navigates to the page.
   */
  static async start(
    options: { env?: Env; navigate?: boolean; args?: string[]; binary?: string } = {},
  ): Promise<AppSession> {
    const home = mkdtempSync(join(tmpdir(), 'pell-e2e-'));
    const port = await freePort();
    const env: Env = {
      ...(process.env as Env),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: process.env.XDG_DATA_HOME ?? join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      PELL_TEST_HOOKS: '1',
      // The automatic update check must not reach the internet: a closed local port.
      PELL_UPDATE_FEED: 'http://127.0.0.1:9/latest.json',
      ...options.env,
    };
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let driverLog = '';
    driver.stderr?.on('data', (d) => (driverLog += String(d)));
    const base = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok, 10000);
    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: options.binary ?? appBinary(),
              args: ['--automation', ...(options.args ?? [])],
            },
          },
        },
      }),
    });
    const body = (await res.json()) as { value: { sessionId?: string; message?: string } };
    if (!body.value.sessionId) {
      driver.kill();
      throw new Error('session not created: ' + JSON.stringify(body.value) + driverLog);
    }
    const session = new AppSession(driver, base, body.value.sessionId, home);
    if (options.navigate !== false) await session.navigate(APP_URL);
    return session;
  }

  private async command<T>(method: string, path: string, payload?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: payload === undefined ? undefined : JSON.stringify(payload),
    });
    const body = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new Error(`${method} ${path}: ${body.value?.error} ${body.value?.message}`);
    return body.value;
  }

  navigate(url: string) {
    return this.command('POST', '/url', { url });
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function body; `done(value)` is the last argument. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/async', { script, args });
  }

  /** Calls a host command through the page's own bridge. */
  invoke<T = unknown>(
    name: string,
    args: Record<string, unknown> = {},
  ): Promise<{ ok: boolean; value?: T; error?: string; code?: string }> {
    // A refusal is a BridgeError: its text and code travel, not the object.
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.__pellBridge.invoke(name, args).then(
         v => done({ok: true, value: v}),
         e => done({ok: false, error: e instanceof Error ? e.message : String(e), code: e && e.code}));`,
      name,
      args,
    );
  }

  /** Presses and releases one key (a WebDriver key code such as '\uE00C' for Escape) on the focused element. */
  async pressKey(key: string): Promise<void> {
    await this.typeKeys(key);
  }

  /** Types the text key by key into whatever has the focus, as a keyboard does. */
  async typeKeys(text: string): Promise<void> {
    await this.command('POST', '/actions', { actions: [keyboard(text)] });
    await this.command('DELETE', '/actions');
  }

  /**
   * A click on the element followed at once by typing, in one go as a quick
   * hand does it: the keys do not wait for anything the click starts.
   */
  async clickThenType(element: string, text: string): Promise<void> {
    const mouse = {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    };
    const keys = keyboard(text);
    keys.actions.unshift({ type: 'pause' }, { type: 'pause' }, { type: 'pause' });
    await this.command('POST', '/actions', { actions: [mouse, keys] });
    await this.command('DELETE', '/actions');
  }

  /**
   * Moves the mouse pointer to a point of the viewport (px), as a person's hand would. The driver
   * skips a move to where it believes the pointer already is (an element click moves the real
   * pointer without telling it), so the hand goes through a neighbouring point first.
   */
  async movePointer(x: number, y: number): Promise<void> {
    const to = (px: number, py: number) => ({
      type: 'pointerMove',
      origin: 'viewport',
      x: Math.round(px),
      y: Math.round(py),
      duration: 0,
    });
    await this.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [to(x + 3, y + 3), to(x, y)],
        },
      ],
    });
  }

  /**
   * Resizes the application window (px). Under Xvfb without a window manager
   * the page is not sent the resize event a desktop delivers, so it is sent here.
   */
  async setWindowSize(width: number, height: number): Promise<void> {
    await this.command('POST', '/window/rect', { width, height });
    await waitFor('the new window size', () =>
      this.execute<boolean>(`return innerWidth === arguments[0] || innerHeight === arguments[1]`, width, height),
    );
    await this.execute(`window.dispatchEvent(new Event('resize'))`);
  }

  /** The `index`-th element matching `css`, looked up by the page itself (no wait). */
  async element(css: string, index = 0): Promise<string> {
    const ref = await this.execute<Record<string, string> | null>(
      `return document.querySelectorAll(arguments[0])[arguments[1]] ?? null`,
      css,
      index,
    );
    const id = ref?.[ELEMENT];
    if (!id) throw new Error('no element for ' + css);
    return id;
  }

  async find(css: string): Promise<string> {
    const el = await this.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: css });
    return el[ELEMENT];
  }

  async findAll(css: string): Promise<string[]> {
    const els = await this.command<Record<string, string>[]>('POST', '/elements', {
      using: 'css selector',
      value: css,
    });
    return els.map((e) => e[ELEMENT]);
  }

  click(element: string) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  sendKeys(element: string, text: string) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  text(element: string) {
    return this.command<string>('GET', `/element/${element}/text`);
  }

  async screenshot(): Promise<Buffer> {
    const b64 = await this.command<string>('GET', '/screenshot');
    return Buffer.from(b64, 'base64');
  }

  /** Answers the native confirmation box with "yes" (a GTK dialog WebDriver cannot reach). */
  async acceptConfirmations(): Promise<void> {
    // The handler's script wrapper is collectable: unless the page holds it, a garbage
    // collection hands out a fresh wrapper without this override and the native box appears.
    await this.execute(`
      const h = window.webkit.messageHandlers.pell;
      window.__pinnedHandler = h;
      const post = h.postMessage.bind(h);
      h.postMessage = (msg) => msg && msg.cmd === 'plugin:dialog|confirm'
        ? Promise.resolve({ ok: true, value: true })
        : post(msg);`);
  }

  /** Process ids of the application and the web processes it started. */
  appProcesses(): number[] {
    return processTree(this.driver.pid!).filter((p) => p !== this.driver.pid);
  }

  async close(): Promise<void> {
    try {
      await fetch(`${this.base}/session/${this.sessionId}`, { method: 'DELETE' });
    } catch {
      // the driver may be gone already
    }
  }

  async dispose(): Promise<void> {
    const started = this.appProcesses();
    await this.close();
    if (this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await new Promise((r) => this.driver.once('exit', r));
    }
    // Web processes may still be writing caches for a while after the session ends.
    await waitFor('the application processes to end', () => !started.some(alive), 20000).catch(() => {});
    await waitFor(
      'the session folder to go',
      () => {
        try {
          rmSync(this.home, { recursive: true, force: true });
          return true;
        } catch {
          return false;
        }
      },
      20000,
    );
  }
}

/**
 * Starts the application on a fresh workspace folder holding `files` (it
 * remembers the folder as a person's earlier choice would) and waits for the
 * editor. The folder is removed by removeTempFolders().
 */
/** The session's settings folder. */
export function configFolder(app: AppSession): string {
  return join(app.home, 'config', 'com.tarn-editor.app');
}

/** Remembers `dir` as the workspace in the session's settings and loads the page, which opens it. */
export async function openWorkspace(app: AppSession, dir: string): Promise<void> {
  const config = configFolder(app);
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'vault.txt'), dir);
  await app.navigate(APP_URL);
}

export async function startInWorkspace(
  files: Record<string, string | Buffer>,
  options: { env?: Env; args?: string[] } = {},
): Promise<{ app: AppSession; dir: string }> {
  const dir = tempFolder('pell-ws-');
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  const app = await AppSession.start({ ...options, navigate: false });
  await openWorkspace(app, dir);
  await waitFor('the editor', () => app.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return { app, dir };
}

/** Opens the toolbar's typesetting popover unless it is open. */
export async function openTypesetting(app: AppSession): Promise<void> {
  const open = await app.execute<boolean>(`return !!document.querySelector('.typesetting')`);
  if (open) return;
  await app.click(await app.element('.toolbar button[aria-expanded]'));
  await waitFor('the typesetting popover', () =>
    app.execute<boolean>(`return !!document.querySelector('.typesetting')`),
  );
}
