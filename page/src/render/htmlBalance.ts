// Whether pieces of HTML close everything they open. The preview parses an
// article block by block; a block may be parsed on its own only when the HTML
// parser leaves it exactly as it entered: no open element, no open comment,
// tag or raw-text element. The test is conservative: anything it cannot
// follow (misnested or implied end tags, a tag left open) counts as open.

export interface Balance {
  /** Open elements, innermost last (lower case). */
  stack: string[];
  /** The HTML ended inside a tag, comment or raw-text element, or nested wrongly. */
  broken: boolean;
}

const VOID = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'keygen',
  'link',
  'meta',
  'param',
  'source',
  'track',
  'wbr',
]);

// Elements whose content is text up to their end tag.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes']);
// Elements whose parse depends on the parser's settings or never ends.
const UNFOLLOWED = new Set(['plaintext', 'noscript', 'template', 'frameset']);
const FOREIGN = new Set(['svg', 'math']);

const SPACE = /[\t\n\f\r ]/;
const NAME_END = /[\t\n\f\r />]/;

export function newBalance(): Balance {
  return { stack: [], broken: false };
}

/** The balance is closed: everything opened so far was closed again. */
export function isClosed(b: Balance): boolean {
  return !b.broken && b.stack.length === 0;
}

/** True when `html` on its own closes everything it opens. */
export function isBalanced(html: string): boolean {
  const b = newBalance();
  scanBalance(b, html);
  return isClosed(b);
}

function isLetter(c: string): boolean {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/** End of the tag whose name ends at `from` (index after '>'), and whether it self-closes; -1 when unterminated. */
function tagEnd(html: string, from: number): { end: number; selfClosing: boolean } {
  let afterEq = false;
  let prev = '';
  for (let i = from; i < html.length; i++) {
    const c = html[i];
    if (c === '>') return { end: i + 1, selfClosing: prev === '/' };
    if (afterEq && SPACE.test(c)) continue;
    if (afterEq && (c === '"' || c === "'")) {
      const close = html.indexOf(c, i + 1);
      if (close < 0) return { end: -1, selfClosing: false };
      i = close;
      afterEq = false;
      prev = c;
      continue;
    }
    afterEq = c === '=';
    prev = c;
  }
  return { end: -1, selfClosing: false };
}

function readName(html: string, from: number): number {
  let i = from;
  while (i < html.length && !NAME_END.test(html[i])) i++;
  return i;
}

/** Follows `html` from the state `b` is in; call it again with the next piece. */
export function scanBalance(b: Balance, html: string): void {
  if (b.broken) return;
  let i = 0;
  for (;;) {
    const lt = html.indexOf('<', i);
    if (lt < 0) return;
    const next = html[lt + 1] ?? '';
    if (html.startsWith('<!--', lt)) {
      if (html.startsWith('<!-->', lt)) {
        i = lt + 5;
        continue;
      }
      if (html.startsWith('<!--->', lt)) {
        i = lt + 6;
        continue;
      }
      const a = html.indexOf('-->', lt + 4);
      const c = html.indexOf('--!>', lt + 4);
      const end = a < 0 ? (c < 0 ? -1 : c + 4) : c < 0 || a < c ? a + 3 : c + 4;
      if (end < 0) return void (b.broken = true);
      i = end;
      continue;
    }
    if (next === '!' || next === '?') {
      const end = html.indexOf('>', lt + 2);
      if (end < 0) return void (b.broken = true);
      i = end + 1;
      continue;
    }
    if (next === '/') {
      if (!isLetter(html[lt + 2] ?? '')) {
        // "</>" is dropped, anything else is a bogus comment up to '>'.
        const end = html.indexOf('>', lt + 2);
        if (end < 0) return void (b.broken = true);
        i = end + 1;
        continue;
      }
      const nameEnd = readName(html, lt + 2);
      const name = html.slice(lt + 2, nameEnd).toLowerCase();
      const { end } = tagEnd(html, nameEnd);
      if (end < 0 || b.stack[b.stack.length - 1] !== name) return void (b.broken = true);
      b.stack.pop();
      i = end;
      continue;
    }
    if (!isLetter(next)) {
      i = lt + 1;
      continue;
    }
    const nameEnd = readName(html, lt + 1);
    const name = html.slice(lt + 1, nameEnd).toLowerCase();
    const { end, selfClosing } = tagEnd(html, nameEnd);
    if (end < 0 || UNFOLLOWED.has(name)) return void (b.broken = true);
    i = end;
    if (VOID.has(name)) continue;
    // Inside SVG and MathML "/>" closes an element; in HTML it does not.
    if (selfClosing && (FOREIGN.has(name) || b.stack.some((open) => FOREIGN.has(open)))) continue;
    if (RAW_TEXT.has(name)) {
      const closer = new RegExp('</' + name + '[\\t\\n\\f\\r />]', 'ig');
      closer.lastIndex = end;
      const m = closer.exec(html);
      if (!m) return void (b.broken = true);
      b.stack.push(name);
      i = m.index;
      continue;
    }
    b.stack.push(name);
  }
}
