import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

import {
  authLabel,
  parseAgentEvent,
  relPath,
  shorten,
  stderrSignature,
  stripWorkspace,
  unwrapShellCommand,
  type AgentEvent,
  type StreamStep,
} from './stream';

const DIR = '/Users/me/Writing';
const here = dirname(fileURLToPath(import.meta.url));

function fixture(name: string, kind: string): StreamStep[] {
  return readFileSync(join(here, 'fixtures', name), 'utf8')
    .split('\n')
    .filter((l) => l.trim())
    .map((line) => parseAgentEvent(DIR, { runId: 'run-1', kind, stream: 'stdout', line }));
}

const ev = (stream: string, line: string, kind = 'claude'): AgentEvent => ({ runId: 'run-1', kind, stream, line });

describe('claude stream-json', () => {
  const steps = fixture('claude.jsonl', 'claude');

  it('translates a recorded turn line by line', () => {
    expect(steps).toEqual([
      {
        beats: [{ role: 'note', text: 'working · 订阅登录 · claude-sonnet-4-5' }],
        sessionId: '5f1c2c7e-8a3b-4f65-9a0e-2f6b1d3c4e5a',
      },
      { beats: [] },
      { beats: [] },
      { beats: [], delta: '我先读一下' },
      { beats: [], delta: '这篇草稿。' },
      { beats: [] },
      {
        beats: [{ role: 'tool', act: 'read', verb: 'Read', text: 'notes/hello.md' }],
        seal: '我先读一下这篇草稿。',
      },
      { beats: [] },
      {
        beats: [
          { role: 'tool', act: 'edit', verb: 'Edit', text: 'hello.md' },
          { role: 'tool', act: 'run', verb: 'Bash', text: 'wc -m notes/hello.md' },
          { role: 'tool', act: 'mcp', verb: 'github · create_issue', text: '' },
        ],
      },
      { beats: [], done: true },
    ]);
  });

  it.each([
    [
      { type: 'result', is_error: true, result: 'rate limited' },
      { beats: [{ role: 'note', text: 'rate limited', bad: true }], done: true },
    ],
    [
      { type: 'result', is_error: true },
      { beats: [{ role: 'note', text: '这轮出错了', bad: true }], done: true },
    ],
    [{ is_error: false }, { beats: [], done: true }],
    [{ type: 'system', subtype: 'init' }, { beats: [{ role: 'note', text: 'working' }] }],
    [
      { type: 'system', subtype: 'init', apiKeySource: 'ANTHROPIC_API_KEY', session_id: 7 },
      { beats: [{ role: 'note', text: 'working · API key' }] },
    ],
    [
      { type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text: '' } } },
      { beats: [] },
    ],
    [
      { type: 'assistant', message: { content: [{ type: 'text', text: '  ' }, { type: 'tool_use' }] } },
      {
        beats: [{ role: 'tool', act: 'other', verb: 'tool', text: '' }],
      },
    ],
    [
      {
        type: 'assistant',
        message: {
          content: [
            { type: 'text', text: ' a ' },
            { type: 'text', text: 'b' },
          ],
        },
      },
      { beats: [], seal: 'a\n\nb' },
    ],
    [
      {
        type: 'assistant',
        message: { content: [{ type: 'tool_use', name: 'Grep', input: { pattern: `${DIR}/x  y` } }] },
      },
      {
        beats: [{ role: 'tool', act: 'search', verb: 'Grep', text: 'x y' }],
      },
    ],
    [
      {
        type: 'assistant',
        message: { content: [{ type: 'tool_use', name: 'TodoWrite', input: { description: '', prompt: 'p' } }] },
      },
      {
        beats: [{ role: 'tool', act: 'task', verb: 'TodoWrite', text: 'p' }],
      },
    ],
    [{ type: 'user' }, { beats: [] }],
  ])('claude line %j', (line, step) => {
    expect(parseAgentEvent(DIR, ev('stdout', JSON.stringify(line)))).toEqual(step);
  });
});

describe('codex exec --json', () => {
  it('translates a recorded turn line by line', () => {
    expect(fixture('codex.jsonl', 'codex')).toEqual([
      { beats: [{ role: 'note', text: 'working' }], sessionId: '0199a213-81c0-7800-8aa1-bbab2a035a53' },
      { beats: [] },
      { beats: [] },
      { beats: [] },
      { beats: [{ role: 'tool', act: 'run', verb: 'shell', text: 'ls notes（退出 2）', bad: true }] },
      { beats: [{ role: 'tool', act: 'edit', verb: 'edit', text: 'notes/hello.md、b.md' }] },
      { beats: [], live: '改好' },
      { beats: [], live: '改好了，顺' },
      { beats: [], seal: '改好了，顺了两段。' },
      { beats: [{ role: 'tool', act: 'mcp', verb: 'docs', text: 'search' }] },
      { beats: [{ role: 'tool', act: 'web', verb: 'search', text: '公众号 排版 规范' }] },
      { beats: [], done: true },
    ]);
  });

  it('translates the older event lines', () => {
    expect(fixture('codex-old.jsonl', 'codex')).toEqual([
      { beats: [{ role: 'note', text: 'working · gpt-5-codex · openai' }] },
      { beats: [] },
      { beats: [] },
      { beats: [{ role: 'tool', act: 'run', verb: 'shell', text: 'bash -lc cat notes/hello.md' }] },
      { beats: [{ role: 'tool', act: 'edit', verb: 'edit', text: 'notes/hello.md' }] },
      { beats: [], seal: '改好了。' },
      { beats: [{ role: 'note', text: 'stream disconnected', bad: true }] },
      { beats: [], done: true },
    ]);
  });

  it.each([
    [
      { type: 'turn.failed', error: { message: 'quota' } },
      { beats: [{ role: 'note', text: 'quota', bad: true }], done: true },
    ],
    [{ type: 'turn.failed' }, { beats: [{ role: 'note', text: '这轮失败了', bad: true }], done: true }],
    [{ type: 'error', message: 'reconnecting' }, { beats: [{ role: 'note', text: 'reconnecting', bad: true }] }],
    [{ type: 'item.completed' }, { beats: [] }],
    [
      { type: 'item.completed', item: { type: 'error', message: 'x' } },
      { beats: [{ role: 'note', text: 'x', bad: true }] },
    ],
    [{ type: 'item.completed', item: { type: 'agent_message', text: '  ' } }, { beats: [] }],
    [{ type: 'item.completed', item: { type: 'file_change', changes: [] } }, { beats: [] }],
    [
      { type: 'item.completed', item: { type: 'mcp_tool_call' } },
      { beats: [{ role: 'tool', act: 'mcp', verb: 'mcp', text: '' }] },
    ],
    [
      { type: 'item.completed', item: { type: 'command_execution', command: 'git status', exit_code: 0 } },
      {
        beats: [{ role: 'tool', act: 'run', verb: 'shell', text: 'git status' }],
      },
    ],
    [{ type: 'item.updated', item: { type: 'reasoning', text: 'x' } }, { beats: [] }],
    [{ model: 'm' }, { beats: [{ role: 'note', text: 'working · m' }] }],
    [{ something: 1 }, { beats: [] }],
    [{ msg: { type: 'patch_apply_begin', changes: {} } }, { beats: [] }],
    [{ msg: { type: 'error' } }, { beats: [{ role: 'note', text: '出错了', bad: true }] }],
    [{ msg: { type: 'agent_message', message: ' ' } }, { beats: [] }],
  ])('codex line %j', (line, step) => {
    expect(parseAgentEvent(DIR, ev('stdout', JSON.stringify(line), 'codex'))).toEqual(step);
  });

  it('treats any kind but claude as codex', () => {
    expect(parseAgentEvent(DIR, ev('stdout', '{"type":"turn.completed"}', 'other'))).toEqual({ beats: [], done: true });
  });
});

describe('exit and standard error', () => {
  it.each([
    [ev('exit', '0'), { beats: [], done: true }],
    [ev('exit', 'stopped'), { beats: [{ role: 'note', text: '已停下' }], done: true }],
    [ev('exit', '1'), { beats: [{ role: 'note', text: '进程退出（1）', bad: true }], done: true }],
    [
      ev('exit', '信号 9 SIGKILL'),
      { beats: [{ role: 'note', text: '进程退出（信号 9 SIGKILL）', bad: true }], done: true },
    ],
    [
      ev('stderr', '2026-01-02T03:04:05.678901Z ERROR codex_core::exec: sandbox denied  '),
      { beats: [{ role: 'note', text: 'sandbox denied', bad: true }] },
    ],
    [ev('stderr', 'Reading additional input from stdin...'), { beats: [] }],
    [ev('stderr', '   '), { beats: [] }],
    [ev('stderr', 'x'.repeat(250)), { beats: [{ role: 'note', text: 'x'.repeat(200) + '…', bad: true }] }],
    [ev('stdout', 'not json'), { beats: [] }],
    [ev('stdout', '[1,2]'), { beats: [] }],
  ])('%j', (event, step) => {
    expect(parseAgentEvent(DIR, event)).toEqual(step);
  });
});

describe('text helpers', () => {
  it('shortens to one line', () => {
    expect(shorten('a'.repeat(200), 160)).toBe('a'.repeat(160) + '…');
    expect(shorten(' one\n two\t\tthree ')).toBe('one two three');
    expect(shorten('x'.repeat(76))).toBe('x'.repeat(76));
  });

  it.each([
    ['/w', '/w/a.md', 'a.md'],
    ['/w', '/wx/a.md', '/wx/a.md'],
    ['/w', '', ''],
    ['', '/a.md', '/a.md'],
  ])('relPath(%s, %s)', (dir, path, out) => {
    expect(relPath(dir, path)).toBe(out);
  });

  it.each([
    ['/w', 'ls /w/a /w', 'ls a .'],
    ['', 'ls /w/a', 'ls /w/a'],
  ])('stripWorkspace(%s, %s)', (dir, text, out) => {
    expect(stripWorkspace(dir, text)).toBe(out);
  });

  it.each([
    ["/bin/zsh -lc 'ls -la'", 'ls -la'],
    ["bash -c 'echo hi'", 'echo hi'],
    ["sh -c 'a' && b", "sh -c 'a' && b"],
    ['python -c "x"', 'python -c "x"'],
  ])('unwrapShellCommand(%s)', (cmd, out) => {
    expect(unwrapShellCommand(cmd)).toBe(out);
  });

  it.each([
    [undefined, ''],
    ['', ''],
    ['none', '订阅登录'],
    ['ANTHROPIC_AUTH_TOKEN', 'API key'],
    ['apiKeyHelper', 'API key · apiKeyHelper'],
    ['/login managed key', 'API key · /login managed key'],
  ])('authLabel(%s)', (source, out) => {
    expect(authLabel(source)).toBe(out);
  });

  it('recognises repeated warnings that differ in paths and numbers', () => {
    const a = stderrSignature('warning: /tmp/a/b.rs:12 took 340ms');
    expect(a).toBe(stderrSignature('warning: /var/x.rs:9 took 7ms'));
    expect(a).not.toBe(stderrSignature('error: /tmp/a/b.rs:12 took 340ms'));
  });
});
