// `pelleditor mcp` driven by the official MCP client library as a real
// client: initialise, list the tools, call each (the push against the local
// WeChat stand-in, with the account in the real Secret Service), cancel a
// call, and protocol and tool errors.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { makePng } from '../src/testing/png';
import { WechatStandIn } from '../src/testing/wechatStandIn';
import { appBinary } from './webdriver';
import { removeAccount, standInEnv, storeAccount } from './cliSupport';

const ARTICLE = '# 代理写的文章\n\n一段正文。\n\n![图](images/pic.png)\n';

type ToolAnswer = {
  content: { type: string; text: string }[];
  structuredContent?: Record<string, unknown>;
  isError?: boolean;
};

describe('pelleditor mcp with the official client', () => {
  let root: string;
  let workspace: string;
  let env: Record<string, string>;
  let standIn: WechatStandIn;
  let client: Client;
  let transport: StdioClientTransport;
  const stdoutErrors: Error[] = [];
  let stderr = '';

  const call = async (name: string, args: Record<string, unknown> = {}) =>
    (await client.callTool({ name, arguments: args })) as ToolAnswer;

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'pell-mcp-'));
    workspace = join(root, 'workspace');
    mkdirSync(join(workspace, 'images'), { recursive: true });
    mkdirSync(join(workspace, 'sub'));
    writeFileSync(join(workspace, 'a.md'), ARTICLE);
    writeFileSync(join(workspace, 'sub', 'b.md'), '# 第二篇\n');
    writeFileSync(join(workspace, 'images', 'pic.png'), makePng(64, 48, 7));
    writeFileSync(join(root, 'outside.md'), '不能动\n');
    ({ standIn, env } = await standInEnv(root));
    storeAccount(env, standIn.appid, standIn.secret);
    transport = new StdioClientTransport({
      command: appBinary(),
      args: ['mcp', '--workspace', workspace],
      env,
      stderr: 'pipe',
    });
    transport.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString('utf8')));
    client = new Client({ name: 'pell-test', version: '1.0.0' });
    client.onerror = (err) => stdoutErrors.push(err);
    await client.connect(transport);
  }, 30000);

  afterAll(async () => {
    await client?.close();
    if (env) removeAccount(env);
    await standIn?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('initialises with the current revision and lists the six tools', async () => {
    expect(client.getServerVersion()?.name).toBe('pelleditor');
    expect(client.getServerCapabilities()?.tools).toBeDefined();
    const { tools } = await client.listTools();
    expect(tools.map((t) => t.name)).toEqual([
      'list_drafts',
      'read_draft',
      'write_draft',
      'list_themes',
      'render_draft',
      'push_draft',
    ]);
    for (const tool of tools) expect(tool.inputSchema.type).toBe('object');
  });

  it('lists, reads and writes drafts inside the workspace only', async () => {
    const listed = await call('list_drafts');
    const drafts = (listed.structuredContent!.drafts as { path: string }[]).map((d) => d.path).sort();
    expect(drafts).toEqual(['a.md', 'sub/b.md']);

    const read = await call('read_draft', { path: 'a.md' });
    expect(read.isError).toBeFalsy();
    expect(read.content[0].text).toBe(ARTICLE);
    const updatedAt = read.structuredContent!.updatedAt as number;

    const created = await call('write_draft', { path: 'notes/new.md', content: '# 新的\n' });
    expect(created.isError).toBeFalsy();
    expect(readFileSync(join(workspace, 'notes', 'new.md'), 'utf8')).toBe('# 新的\n');

    const written = await call('write_draft', {
      path: 'a.md',
      content: ARTICLE + '\n补一句。\n',
      expectedUpdatedAt: updatedAt,
    });
    expect(written.isError).toBeFalsy();
    expect(readFileSync(join(workspace, 'a.md'), 'utf8')).toBe(ARTICLE + '\n补一句。\n');
    // Someone changed it since: nothing is written.
    const stale = await call('write_draft', { path: 'a.md', content: '覆盖', expectedUpdatedAt: updatedAt - 5000 });
    expect(stale.isError).toBe(true);
    expect(stale.content[0].text).toContain('已经改过');
    writeFileSync(join(workspace, 'a.md'), ARTICLE);

    for (const path of ['../outside.md', '/etc/passwd.md', 'sub/../../outside.md', 'notes/x.png']) {
      const refused = await call('write_draft', { path, content: '越界' });
      expect(refused.isError, path).toBe(true);
    }
    expect(readFileSync(join(root, 'outside.md'), 'utf8')).toBe('不能动\n');
    expect(existsSync(join(workspace, 'notes', 'x.png'))).toBe(false);

    // Over the draft limit: refused, nothing written.
    const huge = await call('write_draft', { path: 'huge.md', content: 'x'.repeat(8 * 1024 * 1024 + 1) });
    expect(huge.isError).toBe(true);
    expect(huge.content[0].text).toContain('太大');
    expect(existsSync(join(workspace, 'huge.md'))).toBe(false);

    const missing = await call('read_draft', { path: 'nope.md' });
    expect(missing.isError).toBe(true);
  });

  it('lists themes and renders what the command line renders', async () => {
    const themes = await call('list_themes');
    const ids = (themes.structuredContent!.themes as { id: string }[]).map((t) => t.id);
    expect(ids).toContain('classic');
    expect(ids).toContain('midnight');

    const rendered = await call('render_draft', { path: 'a.md', theme: 'midnight' });
    expect(rendered.isError).toBeFalsy();
    const printed = execFileSync(appBinary(), ['render', join(workspace, 'a.md'), '--theme', 'midnight'], {
      env,
    }).toString('utf8');
    expect(rendered.content[0].text).toBe(printed);
    expect(printed).toContain('data:image/png;base64,');

    const unknownTheme = await call('render_draft', { path: 'a.md', theme: 'no-such' });
    expect(unknownTheme.isError).toBe(true);
    expect(unknownTheme.content[0].text).toContain('没有这个主题');
  });

  it('pushes a draft to the draft box with progress', async () => {
    const progress: string[] = [];
    const pushed = (await client.callTool({ name: 'push_draft', arguments: { path: 'a.md' } }, undefined, {
      onprogress: (p) => progress.push(String(p.message ?? '')),
    })) as ToolAnswer;
    expect(pushed.isError, pushed.content[0]?.text).toBeFalsy();
    const mediaId = pushed.structuredContent!.mediaId as string;
    const draft = standIn.drafts.find((d) => d.media_id === mediaId)!;
    expect(draft.articles[0].title).toBe('代理写的文章');
    expect(draft.articles[0].content).not.toContain('data:');
    expect(progress).toContain('正在检查微信连接…');
    expect(progress).toContain('正在获取 access_token…');
  });

  it('drops a cancelled call and keeps serving', async () => {
    const before = standIn.drafts.length;
    standIn.delays.token = 3000;
    const controller = new AbortController();
    const pending = client.callTool({ name: 'push_draft', arguments: { path: 'a.md' } }, undefined, {
      signal: controller.signal,
    });
    setTimeout(() => controller.abort('不要了'), 300);
    await expect(pending).rejects.toThrow();
    delete standIn.delays.token;
    // Still answering, and the cancelled push added nothing.
    expect((await client.listTools()).tools).toHaveLength(6);
    await new Promise((ok) => setTimeout(ok, 3500));
    expect(standIn.drafts.length).toBe(before);
  });

  it('answers protocol errors as the protocol defines them', async () => {
    const unknown = client.callTool({ name: 'no_such_tool', arguments: {} });
    await expect(unknown).rejects.toBeInstanceOf(McpError);
    await expect(unknown).rejects.toMatchObject({ code: -32602 });
    // Standard output carried nothing but protocol messages.
    expect(stdoutErrors).toEqual([]);
    expect(stderr).not.toContain('"jsonrpc"');
  });
});
