// HTML to Markdown for imported article bodies. A pure function over a parsed
// DOM tree: the page hands it a document from DOMParser that is never attached
// to the page, tests hand it one from jsdom.
//
// Indentation that carries meaning (list continuation lines, code inside
// fences) is written with private-use stand-ins so the final white-space
// clean-up cannot flatten it; they become real spaces, tabs and line breaks
// at the very end.

const KEEP_SPACE = '\uE000';
const KEEP_TAB = '\uE001';
const KEEP_BREAK = '\uE002';
const STAND_INS = /[\uE000-\uE002]/g;
/** A space that stood at the edge inside emphasis; kept only between two words of a spaced script. */
const SOFT_SPACE = '\uE003';
/** Every private-use character this module writes; page text never brings its own. */
const ALL_STAND_INS = /[\uE000-\uE003]/g;
/** Scripts written without spaces between words, and their punctuation. */
const UNSPACED_BEFORE =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\u3000-\u303f\uff00-\uffef]$/u;
const UNSPACED_AFTER =
  /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\u3000-\u303f\uff00-\uffef]/u;
/** White space, kept white space and soft spaces at either end. */
const EDGE_SPACE = /^[\s\uE000-\uE003]+|[\s\uE000-\uE003]+$/g;
/** A line break of either kind, for prefixing every line of a block. */
const ANY_BREAK = /(\n|\uE002)/g;

const DROPPED = new Set(['script', 'style', 'noscript', 'iframe', 'svg', 'canvas', 'video', 'audio', 'template']);
const BLOCKS = new Set(['p', 'div', 'section', 'article', 'header', 'footer', 'figure', 'figcaption', 'address']);
const HEADINGS: Record<string, number> = { h1: 1, h2: 2, h3: 3, h4: 4, h5: 5, h6: 6 };
const LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:']);
const DISPLAY_NONE = /(?:^|;)\s*display\s*:\s*none\s*(?:!\s*important\s*)?(?:;|$)/i;

// DOM node types, spelled out so the module needs no global DOM in Node.
const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const CDATA_NODE = 4;

/** Back-slashes before the characters Markdown would read as markup. */
export function escapeMarkdownText(text: string): string {
  return text
    .replace(/[\\`*_[\]]/g, '\\$&')
    .replace(/<(?=[A-Za-z/!?])/g, '\\<')
    .replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');
}

/** An ATX heading of escaped text; a closing run of "#" would be read as the heading's end. */
export function headingLine(level: number, text: string): string {
  return '#'.repeat(level) + ' ' + text.replace(/(^|\s)(#+)$/, '$1\\$2');
}

function collapse(text: string): string {
  return text.replace(/[\s\u00a0]+/g, ' ').trim();
}

function resolve(address: string, base: string): string | null {
  try {
    return new URL(address, base || undefined).href;
  } catch {
    return null;
  }
}

/** Parentheses in a destination are encoded so the link ends where it should. */
export function linkDestination(href: string): string {
  return href.replace(/\(/g, '%28').replace(/\)/g, '%29').replace(/ /g, '%20');
}

function isHidden(el: Element): boolean {
  const style = el.getAttribute('style');
  return style !== null && DISPLAY_NONE.test(style);
}

/** Text of a code block: text nodes, with BR as line breaks. */
function codeText(node: Node): string {
  let out = '';
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === TEXT_NODE || child.nodeType === CDATA_NODE) out += child.nodeValue ?? '';
    else if (child.nodeType === ELEMENT_NODE) {
      const name = (child as Element).localName;
      if (name === 'br') out += '\n';
      else if (!DROPPED.has(name)) out += codeText(child);
    }
  }
  return out;
}

/** Code text with its white space protected from the final clean-up. */
function keepVerbatim(text: string): string {
  return text.replace(/ /g, KEEP_SPACE).replace(/\t/g, KEEP_TAB).replace(/\r?\n/g, KEEP_BREAK);
}

function longestRun(text: string, char: string): number {
  let best = 0;
  let run = 0;
  for (const c of text) {
    run = c === char ? run + 1 : 0;
    if (run > best) best = run;
  }
  return best;
}

function inlineCode(text: string): string {
  const body = collapse(text);
  if (body === '') return '';
  const ticks = '`'.repeat(longestRun(body, '`') + 1);
  const pad = body.startsWith('`') || body.endsWith('`') ? ' ' : '';
  return ticks + pad + body + pad + ticks;
}

function fencedCode(text: string): string {
  const code = text.replace(/\u00a0/g, ' ').replace(/\s+$/, '');
  const fence = '`'.repeat(Math.max(3, longestRun(code, '`') + 1));
  return '\n\n' + fence + '\n' + keepVerbatim(code) + (code === '' ? '' : '\n') + fence + '\n\n';
}

/** Every line but the first indented by `width` protected spaces (empty lines stay empty). */
function indentContinuation(text: string, width: number): string {
  const pad = KEEP_SPACE.repeat(width);
  return text.replace(/(\n|\uE002)[ \t]*(?=[^\n\uE002])/g, '$1' + pad);
}

function quote(text: string): string {
  const body = text
    .replace(/[ \t]*\n[ \t]*/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  if (body === '') return '';
  const prefixed = ('> ' + body.replace(ANY_BREAK, '$1> ')).replace(/[ \t]+(?=\n|\uE002|$)/g, '');
  return '\n\n' + prefixed + '\n\n';
}

interface Context {
  base: string;
}

function children(node: Node, ctx: Context): string {
  let out = '';
  for (const child of Array.from(node.childNodes)) out += convertNode(child, ctx);
  return out;
}

/**
 * Emphasis markers around the trimmed content. A space that stood at an edge
 * inside becomes a soft space outside: Latin words stay apart, Chinese text
 * gets no stray space.
 */
function wrap(marker: string, content: string): string {
  const body = content.replace(EDGE_SPACE, '');
  if (body === '') return '';
  const before = /^[\s\uE003]/.test(content) ? SOFT_SPACE : '';
  const after = /[\s\uE003]$/.test(content) ? SOFT_SPACE : '';
  return before + marker + body + marker + after;
}

/** Each run of soft spaces becomes one space between two words of a spaced script, else nothing. */
function resolveSoftSpaces(text: string): string {
  return text.replace(/\uE003+/g, (run: string, at: number) => {
    const before = text.slice(Math.max(0, at - 2), at);
    const after = text.slice(at + run.length, at + run.length + 2);
    const word = (c: string) => c !== '' && !/[\s\uE000-\uE002]/.test(c);
    const spaced =
      word(before.slice(-1)) && word(after.slice(0, 1)) && !UNSPACED_BEFORE.test(before) && !UNSPACED_AFTER.test(after);
    return spaced ? ' ' : '';
  });
}

/** A nested list follows its item's text on the next line, keeping the list tight. */
function tighten(content: string): string {
  return content.replace(/\n\n(?=\uE000*(?:-|\d+\.) )/g, '\n');
}

function listItems(list: Element, ctx: Context): string {
  const ordered = list.localName === 'ol';
  const items: string[] = [];
  for (const child of Array.from(list.children)) {
    const name = child.localName;
    if (name === 'ul' || name === 'ol') {
      // A list written straight inside a list belongs to the item before it.
      const nested = convertNode(child, ctx).trim();
      if (nested === '') continue;
      if (items.length > 0) {
        const last = items.length - 1;
        const width = ordered ? String(last + 1).length + 2 : 2;
        items[last] += indentContinuation('\n' + nested, width);
      } else items.push(nested);
      continue;
    }
    if (name !== 'li' || isHidden(child)) continue;
    const content = tighten(children(child, ctx).trim());
    if (content === '') continue;
    const marker = ordered ? `${items.length + 1}. ` : '- ';
    items.push(marker + indentContinuation(content, marker.length));
  }
  return items.length === 0 ? '' : '\n\n' + items.join('\n') + '\n\n';
}

function table(el: Element, ctx: Context): string {
  const rows: string[][] = [];
  for (const tr of Array.from(el.querySelectorAll('tr'))) {
    // Rows of a table nested in a cell belong to that table.
    if (tr.closest('table') !== el || isHidden(tr)) continue;
    const cells: string[] = [];
    for (const cell of Array.from(tr.children)) {
      if (cell.localName !== 'td' && cell.localName !== 'th') continue;
      const text = children(cell, ctx)
        .replace(STAND_INS, (c) => (c === KEEP_BREAK ? ' ' : c === KEEP_TAB ? '\t' : ' '))
        .replace(/\s*\n\s*/g, ' ')
        .replace(/\|/g, '\\|')
        .trim();
      cells.push(text);
    }
    if (cells.length > 0) rows.push(cells);
  }
  if (rows.length === 0) return '';
  const columns = rows[0].length;
  if (columns < 2 || rows.some((r) => r.length !== columns)) {
    return rows.map((r) => '\n\n' + r.join(' ') + '\n\n').join('');
  }
  const line = (cells: string[]) => '| ' + cells.join(' | ') + ' |';
  const out = [line(rows[0]), line(rows[0].map(() => '---')), ...rows.slice(1).map(line)];
  return '\n\n' + out.join('\n') + '\n\n';
}

function image(el: Element, ctx: Context): string {
  const raw = (el.getAttribute('data-src') || el.getAttribute('src') || '').trim();
  if (raw === '' || raw === '#' || /^javascript:/i.test(raw)) return '';
  const href = resolve(raw, ctx.base);
  if (!href) return '';
  const alt = escapeMarkdownText(collapse(el.getAttribute('alt') ?? ''));
  return '\n\n![' + alt + '](' + linkDestination(href) + ')\n\n';
}

function link(el: Element, ctx: Context): string {
  const content = children(el, ctx).replace(EDGE_SPACE, '');
  if (content === '') return '';
  const raw = el.getAttribute('href');
  const href = raw === null ? null : resolve(raw.trim(), ctx.base);
  // Only web and mail links stay links; script and local-file addresses do not.
  if (!href || !LINK_SCHEMES.has(new URL(href).protocol)) return content;
  return '[' + content + '](' + linkDestination(href) + ')';
}

function convertElement(el: Element, ctx: Context): string {
  const name = el.localName;
  if (DROPPED.has(name) || isHidden(el)) return '';
  const level = HEADINGS[name];
  if (level) {
    const text = collapse(children(el, ctx).replace(STAND_INS, ' '));
    return text === '' ? '' : '\n\n' + headingLine(level, text) + '\n\n';
  }
  switch (name) {
    case 'br':
      return '\n';
    case 'hr':
      return '\n\n---\n\n';
    case 'img':
      return image(el, ctx);
    case 'a':
      return link(el, ctx);
    case 'strong':
    case 'b':
      return wrap('**', children(el, ctx));
    case 'em':
    case 'i':
      return wrap('*', children(el, ctx));
    case 'del':
    case 's':
    case 'strike':
      return wrap('~~', children(el, ctx));
    case 'code':
      return inlineCode(el.textContent ?? '');
    case 'pre':
      return fencedCode(codeText(el));
    case 'blockquote':
      return quote(children(el, ctx));
    case 'ul':
    case 'ol':
      return listItems(el, ctx);
    case 'li': {
      const body = children(el, ctx).trim();
      return body === '' ? '' : '\n\n' + body + '\n\n';
    }
    case 'table':
      return table(el, ctx);
    default:
      if (BLOCKS.has(name)) return '\n\n' + children(el, ctx) + '\n\n';
      return children(el, ctx);
  }
}

function convertNode(node: Node, ctx: Context): string {
  if (node.nodeType === TEXT_NODE || node.nodeType === CDATA_NODE) {
    const text = (node.nodeValue ?? '')
      .replace(ALL_STAND_INS, '')
      .replace(/\u00a0/g, ' ')
      .replace(/\s+/g, ' ');
    return escapeMarkdownText(text);
  }
  if (node.nodeType === ELEMENT_NODE) return convertElement(node as Element, ctx);
  // Documents and fragments convert their children; comments and the rest vanish.
  if (node.nodeType === 9 || node.nodeType === 11) return children(node, ctx);
  return '';
}

/** The final white-space rules, then the protected characters back as they were. */
export function finishMarkdown(text: string): string {
  return resolveSoftSpaces(text)
    .replace(/[ \t]*\n[ \t]*/g, '\n')
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
    .replace(STAND_INS, (c) => (c === KEEP_SPACE ? ' ' : c === KEEP_TAB ? '\t' : '\n'));
}

/**
 * Markdown for the content of `root` (an element, a document or a fragment).
 * Relative links and image addresses resolve against `base`.
 */
export function htmlToMarkdown(root: Node, base = ''): string {
  const ctx: Context = { base };
  const body = root.nodeType === ELEMENT_NODE ? convertElement(root as Element, ctx) : children(root, ctx);
  return finishMarkdown(body);
}
