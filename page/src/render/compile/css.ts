import type { CssMap } from '../../themes';

const ESCAPE_TEST = /[&<>"]/;
const ESCAPE_ALL = /[&<>"]/g;
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(s: string): string {
  return ESCAPE_TEST.test(s) ? s.replace(ESCAPE_ALL, (c) => ESCAPES[c]) : s;
}

export type Decl = readonly [string, string] | false | undefined;

/**
 * Joins declarations as "name:value;name:value". `extra` entries replace a
 * declaration of the same name in place, or are appended.
 */
export function css(decls: readonly Decl[], extra?: CssMap): string {
  const list: [string, string][] = [];
  for (const d of decls) if (d) list.push([d[0], d[1]]);
  if (extra) {
    for (const [k, v] of Object.entries(extra)) {
      const at = list.findIndex((d) => d[0] === k);
      if (at >= 0) list[at][1] = v;
      else list.push([k, v]);
    }
  }
  let out = '';
  for (let i = 0; i < list.length; i++) out += (i ? ';' : '') + list[i][0] + ':' + list[i][1];
  return out;
}

const LEADING_NUMBER = /^\s*(-?(?:\d+(?:\.\d+)?|\.\d+))/;

/** A size times k, rounded to two decimals, in px; non-numeric sizes stay. */
export function pxTimes(size: string, k: number): string {
  const m = LEADING_NUMBER.exec(size);
  if (!m) return size;
  return String(Math.round(parseFloat(m[1]) * k * 100) / 100) + 'px';
}
