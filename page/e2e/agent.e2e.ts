// The agent panel in the real window, with the fake `claude` reachable only
// through the login shell (as for an application started from the desktop):
// a turn with tool lines and a streamed answer, the agent's edit arriving in
// the editor, stopping a turn with a grandchild, the history after a restart,
// and a theme written on request.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

import { alive, APP_URL, AppSession, removeTempFolders, sleep, tempFolder, waitFor } from './webdriver';

const KEY_ENTER = '\uE007';
const FAKES = resolve(dirname(fileURLToPath(import.meta.url)), '../../host/tests/fake_agents');
const DOCS = resolve(dirname(fileURLToPath(import.meta.url)), '../../docs');

let app: AppSession | null = null;
const temp = tempFolder;

afterEach(async () => {
  if (app) {
    try {
      await app.dispose();
    } catch {
      // caches may still be written; the folders go below
    }
  }
  app = null;
  removeTempFolders();
});

interface Setup {
  dir: string;
  config: string;
  log: string;
  env: Record<string, string>;
}

/** A workspace, a configuration home kept across restarts, and a login shell that knows the fakes. */
function setup(files: Record<string, string>): Setup {
  const dir = temp('pell-ws-');
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  const config = temp('pell-agent-config-');
  const log = temp('pell-agent-log-');
  const shellDir = temp('pell-shell-');
  const shell = join(shellDir, 'zsh');
  writeFileSync(shell, `#!/bin/sh\necho "Last login: today"\nprintf '%s\\n' "${FAKES}:/usr/bin:/bin"\n`);
  chmodSync(shell, 0o755);
  mkdirSync(join(config, 'com.tarn-editor.app'), { recursive: true });
  writeFileSync(join(config, 'com.tarn-editor.app', 'vault.txt'), dir);
  return {
    dir,
    config,
    log,
    // A desktop-like PATH without the fakes; the login shell adds them.
    env: { XDG_CONFIG_HOME: config, FAKE_AGENT_LOG: log, SHELL: shell, PATH: '/usr/bin:/bin' },
  };
}

async function start(s: Setup): Promise<AppSession> {
  app = await AppSession.start({ env: s.env, navigate: false });
  await app.navigate(APP_URL);
  await waitFor('the editor', () => app!.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return app;
}

function elementId(ref: Record<string, string> | null | undefined): string | undefined {
  if (!ref) return undefined;
  const key = Object.keys(ref).find((k) => k.startsWith('element-'));
  return key ? ref[key] : undefined;
}

async function element(a: AppSession, script: string, ...args: unknown[]): Promise<string> {
  const id = await waitFor('element ' + script, async () =>
    elementId(await a.execute<Record<string, string> | null>(script, ...args)),
  );
  return id;
}

const byText = (tag: string, text: string) =>
  `return [...document.querySelectorAll('${tag}')].find((e) => e.textContent.trim() === ${JSON.stringify(text)}) ?? null`;
const bySelector = (css: string) => `return document.querySelector(${JSON.stringify(css)})`;

async function openPanel(a: AppSession): Promise<void> {
  await a.click(await element(a, byText('button', 'Agent')));
  // Ready once the probe found the agent and the composer is enabled.
  await waitFor(
    'the composer',
    () => a.execute<boolean>(`const t = document.querySelector('.agent-input'); return !!t && !t.disabled`),
    20000,
  );
}

async function send(a: AppSession, text: string): Promise<void> {
  const input = await element(a, bySelector('.agent-input'));
  await a.click(input);
  await a.sendKeys(input, text + KEY_ENTER);
}

const panelText = (a: AppSession) => a.execute<string>(`return document.querySelector('.agent-log')?.innerText ?? ''`);

function editorText(a: AppSession): Promise<string> {
  return a.execute<string>(
    `return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');`,
  );
}

/** The fake agent's records, oldest first. */
function records(log: string): { dir: string; argv: string[]; stdin: string; pid: number }[] {
  if (!existsSync(log)) return [];
  return readdirSync(log)
    .map((name) => join(log, name))
    .filter((dir) => existsSync(join(dir, 'stdin')) && existsSync(join(dir, 'pid')))
    .map((dir) => ({
      dir,
      argv: readFileSync(join(dir, 'argv'), 'utf8').split('\0').slice(0, -1),
      stdin: readFileSync(join(dir, 'stdin'), 'utf8'),
      pid: Number(readFileSync(join(dir, 'pid'), 'utf8')),
    }))
    .sort((x, y) => x.pid - y.pid);
}

/** Live processes whose process group is `pgid`. */
function groupMembers(pgid: number): number[] {
  const out: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

describe('agent panel', () => {
  it('runs a turn, shows the edit, stops a hanging turn and resumes after a restart', async () => {
    const s = setup({ 'notes/hello.md': '# 你好\n\n第一段。\n' });
    let a = await start(s);
    await openPanel(a);
    expect(await a.execute<string>(`return document.querySelector('.agent-context')?.textContent ?? ''`)).toBe(
      'notes/hello.md',
    );

    await send(a, 'EDIT 请在结尾补一句');
    await waitFor('the answer', async () => (await panelText(a)).includes('改好了，加了一行结尾。'), 20000);
    const tools = await a.execute<string[]>(
      `return [...document.querySelectorAll('.agent-tool')].map((e) =>
        e.querySelector('.agent-tool-verb').textContent + ' ' + e.querySelector('.agent-tool-text').textContent)`,
    );
    expect(tools).toEqual(['Read notes/hello.md', 'Edit notes/hello.md']);
    expect(
      await a.execute<string>(
        `return document.querySelector('.agent-answer [data-streamdown="strong"], .agent-answer strong')?.textContent ?? ''`,
      ),
    ).toBe('一行');
    expect(await panelText(a)).toContain('working · 订阅登录 · fake-model');
    await waitFor(
      'the edit in the editor',
      async () => (await editorText(a)).includes('由假 agent 补上的一行。'),
      15000,
    );

    const [first] = records(s.log);
    expect(first.stdin).toBe('（我正在编辑器里看着「notes/hello.md」这篇。）\n\nEDIT 请在结尾补一句');
    expect(first.argv.slice(0, 7)).toEqual([
      '-p',
      '--output-format',
      'stream-json',
      '--verbose',
      '--include-partial-messages',
      '--permission-mode',
      'bypassPermissions',
    ]);
    expect(first.argv).not.toContain('--resume');
    const sessionId = `fake-claude-${first.pid}`;

    // A turn that hangs with a grandchild ignoring SIGTERM; stop it.
    await send(a, 'HANG 慢慢来');
    await waitFor('the stop button', () =>
      a.execute<boolean>(`return !!document.querySelector('.agent-send.is-stop')`),
    );
    await waitFor(
      'the hanging turn',
      () => {
        const last = records(s.log).at(-1);
        return !!last && last.pid !== first.pid && existsSync(join(last.dir, 'grandchild'));
      },
      20000,
    );
    await waitFor('the partial answer', async () => (await panelText(a)).includes('改好了，'));
    const hanging = records(s.log).at(-1)!;
    expect(hanging.argv.slice(-2)).toEqual(['--resume', sessionId]);
    const grandchild = Number(readFileSync(join(hanging.dir, 'grandchild'), 'utf8'));
    expect(groupMembers(hanging.pid)).toContain(grandchild);
    if (process.env.PELL_DOCS_SCREENSHOTS) {
      // Let the view paint the running turn before the snapshot.
      await a.executeAsync(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
      await sleep(500);
      writeFileSync(join(DOCS, 'agent-panel.png'), await a.screenshot());
    }

    await a.click(await element(a, bySelector('.agent-send.is-stop')));
    await waitFor('the stopped note', async () => (await panelText(a)).includes('已停下'), 20000);
    await waitFor('the group to end', () => groupMembers(hanging.pid).length === 0, 20000);
    expect(alive(grandchild)).toBe(false);

    // The history reaches the file, then the application restarts.
    const sessionsFile = join(s.config, 'com.tarn-editor.app', 'agent-sessions.json');
    await waitFor(
      'the saved history',
      () => existsSync(sessionsFile) && readFileSync(sessionsFile, 'utf8').includes('已停下'),
    );
    await a.dispose();
    app = null;
    a = await start(s);
    await openPanel(a);
    await a.click(await element(a, bySelector('button[title="历史会话"]')));
    const row = await element(a, bySelector('.agent-history-open'));
    expect(await a.execute<string>(`return document.querySelector('.agent-history-title').textContent`)).toBe(
      'EDIT 请在结尾补一句',
    );
    await a.click(row);
    await waitFor('the old conversation', async () => (await panelText(a)).includes('已停下'));
    await send(a, 'QUIET 继续');
    await waitFor('the resumed run', () => records(s.log).length === 3, 20000);
    expect(records(s.log).at(-1)!.argv.slice(-2)).toEqual(['--resume', sessionId]);
  }, 180000);

  it('stops a turn whose helper left the group, and nothing of a turn outlives the app', async () => {
    const s = setup({ 'a.md': '# 标题\n\n正文。\n' });
    const a = await start(s);
    await openPanel(a);
    /** Sends the prompt and answers the pid of the helper it starts in a session of its own. */
    const helperOf = async (prompt: string): Promise<number> => {
      const before = records(s.log).length;
      await send(a, prompt);
      const rec = await waitFor(
        'the helper',
        () => {
          const last = records(s.log).at(-1);
          return records(s.log).length > before && last && existsSync(join(last.dir, 'helper')) ? last : null;
        },
        20000,
      );
      await waitFor('the helper pid', () => readFileSync(join(rec.dir, 'helper'), 'utf8').trim() !== '');
      const helper = Number(readFileSync(join(rec.dir, 'helper'), 'utf8'));
      expect(alive(helper)).toBe(true);
      expect(groupMembers(rec.pid)).not.toContain(helper);
      return helper;
    };

    const first = await helperOf('ESCAPE HANG 慢慢来');
    await waitFor('the partial answer', async () => (await panelText(a)).includes('改好了，'));
    await a.click(await element(a, bySelector('.agent-send.is-stop')));
    await waitFor('the stopped note', async () => (await panelText(a)).includes('已停下'), 20000);
    await waitFor('the helper to end', () => !alive(first), 20000);
    await waitFor('the composer again', () =>
      a.execute<boolean>(`return !document.querySelector('.agent-send.is-stop')`),
    );

    // Quitting while such a turn runs leaves nothing of it behind.
    const second = await helperOf('ESCAPE HANG 再来一次');
    await a.dispose();
    app = null;
    await waitFor('the helper to end with the app', () => !alive(second), 20000);
  }, 180000);

  it('writes the theme guide and the theme the agent writes becomes the chosen one', async () => {
    const s = setup({ 'a.md': '# 标题\n\n正文。\n' });
    const a = await start(s);
    await a.click(await element(a, bySelector('button[title="文章主题、排版密度、界面外观"]')));
    const button = await element(a, byText('button', '让 Agent 做一个'));
    await a.execute(`document.querySelector('.ts-agent-btn').scrollIntoView({ block: 'center' })`);
    await a.click(button);
    const themes = join(s.config, 'com.tarn-editor.app', 'themes');
    await waitFor('the guide', () => existsSync(join(themes, 'GUIDE.md')), 15000);
    expect(readFileSync(join(themes, 'GUIDE.md'), 'utf8')).toContain('# PellEditor · 主题文件格式');
    await waitFor('the seeded composer', () =>
      a.execute<boolean>(`return (document.querySelector('.agent-input')?.value ?? '').endsWith('我想要：')`),
    );
    await waitFor(
      'the composer',
      () => a.execute<boolean>(`return !document.querySelector('.agent-input').disabled`),
      20000,
    );
    const input = await element(a, bySelector('.agent-input'));
    await a.sendKeys(input, 'THEME 暖一点' + KEY_ENTER);
    await waitFor('the theme file', () => existsSync(join(themes, 'fake-agent.json')), 20000);
    const [run] = records(s.log);
    expect(run.stdin).toContain('主题文件写到 ' + themes + ' 下面');
    expect(run.stdin).toContain(join(themes, 'GUIDE.md'));
    const prefs = join(s.config, 'com.tarn-editor.app', 'prefs.json');
    await waitFor(
      'the chosen theme',
      () => existsSync(prefs) && JSON.parse(readFileSync(prefs, 'utf8'))[s.dir]?.themeId === 'fake-agent',
      20000,
    );
    await sleep(100);
  }, 120000);
});
