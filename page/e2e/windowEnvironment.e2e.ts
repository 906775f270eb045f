// The environment the window runs in, started here directly as from the
// desktop: WebKit's remote inspector would hand the page (which holds the
// AppSecret in memory and can call the bridge) to anything that connects, and
// the allocator switch the launcher makes is for the window's process alone.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { alive, appBinary, freePort, processTree, waitFor } from './webdriver';

let running: { child: ChildProcess; home: string } | null = null;

afterEach(async () => {
  if (!running) return;
  const { child, home } = running;
  running = null;
  const tree = processTree(child.pid!);
  child.kill('SIGTERM');
  await waitFor('the window to close', () => !tree.some(alive), 20000).catch(() => {
    for (const pid of tree) if (alive(pid)) process.kill(pid, 'SIGKILL');
  });
  rmSync(home, { recursive: true, force: true });
});

/** Whether something accepts connections on the port. */
function listening(port: number): Promise<boolean> {
  return new Promise((ok) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
  });
}

/** Starts the window with `env` and waits until the page has started; resolves to its process id. */
async function startWindow(env: Record<string, string>): Promise<number> {
  const home = mkdtempSync(join(tmpdir(), 'pell-inspector-'));
  const child = spawn(appBinary(), [], {
    env: {
      ...(process.env as Record<string, string>),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      PELL_UPDATE_FEED: 'http://127.0.0.1:9/latest.json',
      PELL_BENCH_MARKS: '1',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  running = { child, home };
  let err = '';
  child.stderr!.on('data', (d) => (err += String(d)));
  await waitFor('the started page', () => err.includes('PELL_MARK booted'), 30000);
  return child.pid!;
}

/** A process's command line, "" once it is gone. */
function commandLine(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  } catch {
    return '';
  }
}

/** The environment a process was started with. */
function startEnvironment(pid: number): Map<string, string> {
  const entries = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean);
  return new Map(entries.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
}

describe('the remote inspector', () => {
  it('stays closed when its variables are set without developer tools', async () => {
    const http = await freePort();
    const plain = await freePort();
    await startWindow({
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${plain}`,
    });
    expect(await listening(http)).toBe(false);
    expect(await listening(plain)).toBe(false);
  }, 60000);

  it('opens when the developer asks for tools with PELL_DEVTOOLS', async () => {
    const http = await freePort();
    await startWindow({ WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`, PELL_DEVTOOLS: '1' });
    await waitFor('the inspector to listen', () => listening(http), 10000);
    const listing = await (await fetch(`http://127.0.0.1:${http}/`)).text();
    expect(listing).toContain('pell://app/index.html');
  }, 60000);
});

describe("the window's allocator", () => {
  it("is the C library's in the window process only: its web and network processes start without the switch", async () => {
    const env = { ...(process.env as Record<string, string>) };
    delete env.Malloc;
    const pid = await startWindow(env);
    // The launcher execs the window in the same process: it started with the switch.
    expect(startEnvironment(pid).get('Malloc')).toBe('1');
    // Short-lived helpers come and go; the web and network processes stay.
    const children = await waitFor('the web and network processes', () => {
      const named = processTree(pid)
        .filter((p) => p !== pid)
        .map((p) => ({ pid: p, command: commandLine(p) }))
        .filter((p) => /WebKit(Web|Network)Process/.test(p.command));
      return named.some((p) => p.command.includes('WebKitWebProcess')) &&
        named.some((p) => p.command.includes('WebKitNetworkProcess'))
        ? named
        : null;
    });
    for (const child of children) {
      const started = startEnvironment(child.pid);
      expect(started.has('Malloc'), child.command).toBe(false);
      expect(started.has('PELL_WINDOW_MALLOC'), child.command).toBe(false);
    }
  }, 60000);
});
