import type { Token } from 'markdown-it';
import { renderTex } from '../math';
import type { RenderEnv, Rule } from './types';
import { escapeHtml } from './css';
import { dataLine } from './flow';

const SOURCE_STYLE = 'font-family:Menlo,Consolas,monospace;font-size:0.9em';
// The preview's mark on a formula that does not parse; never copied.
const ERROR_STYLE = SOURCE_STYLE + ';color:#c0392b;border-bottom:1px dashed #c0392b';
const DISPLAY_STYLE = 'margin:1em 0;text-align:center;overflow-x:auto;overflow-y:hidden;max-width:100%';

/** A formula as its source: while MathJax loads, or where it does not parse. */
function asSource(source: string, error: string | null, env: RenderEnv): string {
  if (error === null) return '<span style="' + SOURCE_STYLE + '">' + escapeHtml(source) + '</span>';
  // Copied as the plain text the author wrote.
  if (!env.markers) return escapeHtml(source);
  return (
    '<span data-math-error="' +
    escapeHtml(error) +
    '" title="公式有误：' +
    escapeHtml(error) +
    '" style="' +
    ERROR_STYLE +
    '">' +
    escapeHtml(source) +
    ' ⚠</span>'
  );
}

function inline(tex: string, source: string, env: RenderEnv): string {
  const out = renderTex(tex, false);
  if (out === null) return asSource(source, null, env);
  if ('error' in out) return asSource(source, out.error, env);
  return out.svg;
}

/** A display formula, centred, scrolling sideways when wider than the page. */
export function displayFormula(tex: string, source: string, t: Token, env: RenderEnv): string {
  const out = renderTex(tex, true);
  let inner: string;
  if (out === null) inner = asSource(source, null, env);
  else if ('error' in out) inner = asSource(source, out.error, env);
  // A wide formula keeps its size; the block scrolls.
  else inner = out.svg.replace('<svg style="', '<svg style="max-width:none;');
  return '<section' + dataLine(t, env) + ' style="' + DISPLAY_STYLE + '">' + inner + '</section>';
}

export const mathRules: Record<string, Rule> = {
  math_inline(tokens, idx, env) {
    const t = tokens[idx];
    const source = t.markup + t.content + t.markup;
    return t.markup === '$$' ? inline('\\displaystyle ' + t.content, source, env) : inline(t.content, source, env);
  },
  math_block(tokens, idx, env) {
    const t = tokens[idx];
    return displayFormula(t.content, '$$' + t.content + '$$', t, env);
  },
};
