// Text-level steps that run before parsing. Every rewrite works inside a line
// or appends at the end, so block line numbers stay the editor's line numbers.

/** Host of published Official Account articles: links there stay links. */
export const WECHAT_ARTICLE_HOST = 'mp.weixin.qq.com';

const FENCE_RE = /^[ \t]*(?:```|~~~)/;
const REF_DEF_RE = /^ {0,3}\[[^\]]+\]:\s/;
const TITLE_RE = /\s+(?:"[^"]*"|'[^']*')$/;
const HTTP_RE = /^https?:/i;
const AUTHORITY_RE = /^https?:\/\/([^/?#]*)/i;

/** Removes an optional trailing quoted title from a trimmed link destination. */
export function splitTitle(part: string): { dest: string; title?: string } {
  const m = TITLE_RE.exec(part);
  if (!m) return { dest: part };
  const quoted = m[0].trim();
  return { dest: part.slice(0, m.index).trim(), title: quoted.slice(1, -1) };
}

function hostOf(url: string): string {
  const m = AUTHORITY_RE.exec(url);
  if (!m) return '';
  let host = m[1];
  const at = host.lastIndexOf('@');
  if (at >= 0) host = host.slice(at + 1);
  const colon = host.indexOf(':');
  if (colon >= 0) host = host.slice(0, colon);
  return host.toLowerCase();
}

function qualifies(dest: string): boolean {
  return HTTP_RE.test(dest) && hostOf(dest) !== WECHAT_ARTICLE_HOST;
}

/** Index just past the backtick run closing the one of `run` ticks ending at `from`, or -1. */
function closingTicks(line: string, from: number, run: number): number {
  let k = from;
  while (k < line.length) {
    if (line.charCodeAt(k) !== 0x60) {
      k++;
      continue;
    }
    let e = k;
    while (e < line.length && line.charCodeAt(e) === 0x60) e++;
    if (e - k === run) return e;
    k = e;
  }
  return -1;
}

/** Index of the "]" matching the "[" at `open`, or -1. */
function matchBracket(line: string, open: number): number {
  let depth = 0;
  for (let i = open; i < line.length; i++) {
    const c = line[i];
    if (c === '\\') i++;
    else if (c === '[') depth++;
    else if (c === ']' && --depth === 0) return i;
  }
  return -1;
}

/** Index of the ")" matching the "(" at `open`, or -1 when the line ends first. */
export function matchParen(line: string, open: number): number {
  let depth = 0;
  for (let i = open; i < line.length; i++) {
    const c = line[i];
    if (c === '\n') return -1;
    if (c === '\\') i++;
    else if (c === '(') depth++;
    else if (c === ')' && --depth === 0) return i;
  }
  return -1;
}

/**
 * Index of the "]" closing the link label whose "[" is at `open`: escaped
 * characters are skipped and nested brackets balance; a label never crosses a
 * blank line. -1 when there is no such "]".
 */
export function labelEnd(text: string, open: number): number {
  let depth = 0;
  for (let i = open + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') i++;
    else if (c === '[') depth++;
    else if (c === ']') {
      if (depth === 0) return i;
      depth--;
    } else if (c === '\n') {
      let j = i + 1;
      while (text[j] === ' ' || text[j] === '\t') j++;
      if (j >= text.length || text[j] === '\n') return -1;
    }
  }
  return -1;
}

function convertLine(line: string, numbers: Map<string, number>): string {
  if (!line.includes('](')) return line;
  // Text is copied in runs: only qualifying links are rewritten.
  let out = '';
  let run = 0;
  let i = 0;
  const n = line.length;
  while (i < n) {
    const c = line[i];
    if (c === '\\') {
      i += 2;
      continue;
    }
    if (c === '`') {
      let j = i;
      while (j < n && line[j] === '`') j++;
      const close = closingTicks(line, j, j - i);
      i = close < 0 ? j : close;
      continue;
    }
    if (c !== '[' || line[i - 1] === '!' || line[i + 1] === '^') {
      i++;
      continue;
    }
    const rb = matchBracket(line, i);
    const rp = rb > 0 && line[rb + 1] === '(' ? matchParen(line, rb + 1) : -1;
    if (rp < 0) {
      i++;
      continue;
    }
    const { dest } = splitTitle(line.slice(rb + 2, rp).trim());
    if (!qualifies(dest)) {
      i = rp + 1;
      continue;
    }
    let num = numbers.get(dest);
    if (num === undefined) {
      num = numbers.size + 1;
      numbers.set(dest, num);
    }
    const text = line.slice(i + 1, rb);
    out += line.slice(run, i) + (text.trim() === '' ? dest : text) + `[^wxlink${num}]`;
    i = rp + 1;
    run = i;
  }
  return run === 0 ? line : out + line.slice(run);
}

/**
 * Turns external http(s) links into numbered footnotes. Returns the input
 * itself when no link qualifies.
 */
const MAYBE_LINK_RE = /\]\(\s*https?:/i;

export function linkToFootnotes(text: string): string {
  if (!MAYBE_LINK_RE.test(text)) return text;
  const lines = text.split('\n');
  const numbers = new Map<string, number>();
  let inFence = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE_RE.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || REF_DEF_RE.test(line)) continue;
    lines[i] = convertLine(line, numbers);
  }
  if (numbers.size === 0) return text;
  const defs: string[] = [];
  for (const [dest, num] of numbers) defs.push(`[^wxlink${num}]: ${dest}`);
  // A blank line before the definitions: directly after a table or a quote
  // they would otherwise be read as one more row or a lazy quote line.
  return lines.join('\n').trimEnd() + '\n\n' + defs.join('\n') + '\n';
}

const OPEN_TASK_RE = /^([ \t]*)-[ \t]+\[ \][ \t]+/;
const DONE_TASK_RE = /^([ \t]*)-[ \t]+\[[xX]\][ \t]+/;
const TIP_RE = /^[ \t]*>[ \t]*\[!tip\](.*)$/i;

/** Rewrites "-" task items into glyph items and tip callouts into marker comments. */
export function prepareSource(text: string): string {
  // Fast path: nothing to rewrite.
  if (!/\[[ xX]\]|\[!tip\]/i.test(text)) return text;
  const lines = text.split('\n');
  let inFence = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE_RE.test(line)) {
      inFence = !inFence;
      continue;
    }
    // Every rewrite below needs a "[".
    if (inFence || !line.includes('[')) continue;
    let m = OPEN_TASK_RE.exec(line);
    if (m) {
      lines[i] = m[1] + '- ☐ ' + line.slice(m[0].length);
      continue;
    }
    m = DONE_TASK_RE.exec(line);
    if (m) {
      lines[i] = m[1] + '- ☑ ' + line.slice(m[0].length);
      continue;
    }
    m = TIP_RE.exec(line);
    if (m) lines[i] = '> <!--TIP:' + m[1].trim().replace(/-/g, '&#45;') + '-->';
  }
  return lines.join('\n');
}

const REMOTE_RE = /^(?:https?:|\/\/|data:|blob:)/i;

/** http(s), protocol-relative, data: and blob: addresses are remote. */
export function isRemote(src: string): boolean {
  return REMOTE_RE.test(src);
}

export function safeDecode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

/** The part after the last "/" or "\". */
export function lastSegment(s: string): string {
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

/** Percent-decoded base name of an image reference. */
export function baseName(ref: string): string {
  return lastSegment(safeDecode(ref));
}

const EMBED_SCAN_RE = /!\[\[\s*([^\]\n]+?)\s*\]\]/g;

/** The image names an article refers to: embeds (whole and base name) and local image destinations (base name). */
export function scanImageRefs(text: string): Set<string> {
  const names = new Set<string>();
  for (const m of text.matchAll(EMBED_SCAN_RE)) {
    names.add(m[1]);
    names.add(baseName(m[1]));
  }
  let i = 0;
  for (;;) {
    const at = text.indexOf('![', i);
    if (at < 0) break;
    if (text[at + 2] === '[') {
      i = at + 2;
      continue;
    }
    // Imported alt text holds escaped brackets ("![图\[1\]](…)").
    const rb = labelEnd(text, at + 1);
    if (rb < 0 || text[rb + 1] !== '(') {
      i = at + 2;
      continue;
    }
    const rp = matchParen(text, rb + 1);
    if (rp < 0) {
      i = rb + 1;
      continue;
    }
    let part = text.slice(rb + 2, rp).trim();
    const angled = part.startsWith('<');
    if (angled) part = part.slice(1);
    if (part.endsWith('>')) part = part.slice(0, -1);
    let { dest } = splitTitle(part);
    // "<a b.png> "title"": the closing ">" sits before the title.
    if (angled && dest.endsWith('>')) dest = dest.slice(0, -1);
    if (dest !== '' && !isRemote(dest)) names.add(baseName(dest));
    i = rp + 1;
  }
  return names;
}

/** Whether this one line refers to the image `name`. */
export function lineRefersImage(line: string, name: string): boolean {
  return scanImageRefs(line).has(name);
}
