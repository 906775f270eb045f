import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { highlightCode } from '../highlight';
import type { Rule, RenderEnv } from './types';
import { escapeHtml } from './css';
import { dataLine } from './flow';
import { displayFormula } from './math';
import { diagramPicture } from '../diagram';

const SPAN_CLASS_RE = /<span\s+class="([^"]*)"[^>]*>/g;

/** Turns highlight.js class spans into inline colours from the theme palette. */
function inlinePalette(html: string, palette: Record<string, string>): string {
  return html.replace(SPAN_CLASS_RE, (_tag, classes: string) => {
    for (const cls of classes.split(/\s+/)) {
      if (cls && Object.hasOwn(palette, cls)) return '<span style="color:' + palette[cls] + '">';
    }
    return '<span>';
  });
}

const LINE_TOKEN_RE = /<span\b[^>]*>|<\/span>|\n/g;
const TAG_RE = /<[^>]*>/g;
const VISIBLE_RE = /[^ \t\r]/;

function hasVisible(line: string): boolean {
  return VISIBLE_RE.test(line.indexOf('<') < 0 ? line : line.replace(TAG_RE, ''));
}

/**
 * Cuts highlighted HTML into lines, reopening at each line start the spans
 * still open from earlier lines and closing them at its end, so every line
 * stays coloured when lines become separate elements.
 */
export function splitCodeLines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  let line = '';
  let last = 0;
  LINE_TOKEN_RE.lastIndex = 0;
  for (let m = LINE_TOKEN_RE.exec(html); m; m = LINE_TOKEN_RE.exec(html)) {
    const tok = m[0];
    if (tok === '\n') {
      line += html.slice(last, m.index);
      lines.push(hasVisible(line) ? line + '</span>'.repeat(open.length) : '&nbsp;');
      line = open.join('');
      last = m.index + 1;
    } else if (tok === '</span>') {
      open.pop();
    } else {
      open.push(tok);
    }
  }
  const rest = html.slice(last);
  if (rest !== '' && (hasVisible(rest) || lines.length === 0)) {
    line += rest;
    lines.push(hasVisible(line) ? line + '</span>'.repeat(open.length) : '&nbsp;');
  }
  return lines;
}

const CODE_BLOCK_LIMIT = 128;

function renderCode(content: string, lang: string, t: Token, env: RenderEnv): string {
  const S = env.styles;
  const highlighted = lang ? highlightCode(content, lang) : null;
  // Highlighted HTML already carries language and code; plain code is keyed by its text.
  const key = highlighted === null ? '\0' + content : highlighted;
  let lines = S.codeBlocks.get(key);
  if (lines === undefined) {
    const html = highlighted === null ? escapeHtml(content) : inlinePalette(highlighted, env.theme.codePalette);
    const open = '<code style="' + S.codeLine + '">';
    lines = '';
    for (const line of splitCodeLines(html)) lines += open + line + '</code>';
    S.codeBlocks.set(key, lines);
    if (S.codeBlocks.size > CODE_BLOCK_LIMIT) S.codeBlocks.delete(S.codeBlocks.keys().next().value as string);
  }
  // A list item's negative text-indent would pull every code line left.
  const style = env.flow.lists.length > 0 ? S.pre + ';text-indent:0' : S.pre;
  return '<pre' + dataLine(t, env) + ' style="' + style + '">' + S.chrome(lang) + lines + '</pre>';
}

const DIAGRAM_STYLE = 'margin:1em 0;text-align:center';

/**
 * A Mermaid diagram as the picture the caller drew; its source as code while
 * there is none, and with Mermaid's complaint in the preview when it does not parse.
 */
function renderDiagram(content: string, t: Token, env: RenderEnv): string {
  const picture = diagramPicture(env.images, content, env.theme);
  if (picture !== null && 'src' in picture) {
    const w = Math.round(picture.width);
    return (
      '<section' +
      dataLine(t, env) +
      ' style="' +
      DIAGRAM_STYLE +
      '"><img src="' +
      escapeHtml(picture.src) +
      '" alt="图表" width="' +
      w +
      '" style="display:inline-block;width:' +
      w +
      'px;max-width:100%;height:auto;margin:0"></section>'
    );
  }
  const code = renderCode(content, '', t, env);
  if (picture === null || !env.markers) return code;
  return (
    code.slice(0, 4) +
    ' data-diagram-error="' +
    escapeHtml(picture.error) +
    '"' +
    code.slice(4) +
    '<p style="margin:-0.5em 0 1em;font-size:0.85em;color:#c0392b">图表有误：' +
    escapeHtml(picture.error) +
    '</p>'
  );
}

export function codeRules(md: MarkdownIt): Record<string, Rule> {
  const unescapeAll = md.utils.unescapeAll;
  return {
    fence(tokens, idx, env) {
      const t = tokens[idx];
      const info = t.info ? unescapeAll(t.info).trim() : '';
      const lang = info ? info.split(/\s+/)[0] : '';
      if (lang === 'mermaid') return renderDiagram(t.content, t, env);
      if (lang === 'math') return displayFormula(t.content.trim(), '```math\n' + t.content + '```', t, env);
      return renderCode(t.content, lang, t, env);
    },
    code_block(tokens, idx, env) {
      return renderCode(tokens[idx].content, '', tokens[idx], env);
    },
  };
}
