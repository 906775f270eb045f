// Rich-text copy: reshape the compiled article for the WeChat editor and build
// its plain-text twin (preview/clipboard.ts puts both on the clipboard).
import { parseHtml } from './dom';
import { stripPreviewMarkers } from './html';
import { sanitizeOutgoingHtml } from './sanitize';

const BLOCK_TAGS = new Set(['P', 'DIV', 'SECTION', 'OL', 'UL', 'TABLE', 'BLOCKQUOTE', 'PRE', 'HR']);
const LINE_END_SELECTOR = 'p,div,section,h1,h2,h3,h4,h5,h6,li,tr,pre,pre code,blockquote,hr,table';

interface Decl {
  name: string;
  value: string;
}

/** Declarations of a style attribute, split outside quotes and parentheses. */
export function parseStyle(text: string): Decl[] {
  const out: Decl[] = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  const push = (part: string) => {
    const colon = part.indexOf(':');
    if (colon <= 0) return;
    const name = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).trim();
    if (name) out.push({ name, value });
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(') {
      depth++;
    } else if (c === ')') {
      depth = Math.max(0, depth - 1);
    } else if (c === ';' && depth === 0) {
      push(text.slice(start, i));
      start = i + 1;
    }
  }
  push(text.slice(start));
  return out;
}

export function styleValue(el: Element, name: string): string {
  const decls = parseStyle(el.getAttribute('style') ?? '');
  let value = '';
  for (const d of decls) if (d.name === name) value = d.value;
  return value;
}

/** Removes a declaration by editing the attribute text, so the browser never re-serialises the rest. */
export function removeStyle(el: Element, name: string): void {
  const text = el.getAttribute('style');
  if (text === null) return;
  const decls = parseStyle(text);
  if (!decls.some((d) => d.name === name)) return;
  const kept = decls.filter((d) => d.name !== name);
  if (kept.length === 0) el.removeAttribute('style');
  else el.setAttribute('style', kept.map((d) => d.name + ':' + d.value).join(';'));
}

// Markers in parsed form: after any HTML-parser round trip (remote-image
// inlining) a bare data-tip reads back as data-tip="", which the text-level
// strip does not see.
function removeMarkerAttributes(root: Element): void {
  for (const el of Array.from(root.querySelectorAll('[data-line],[data-tip],[data-decor]'))) {
    if (/^\d+$/.test(el.getAttribute('data-line') ?? '')) el.removeAttribute('data-line');
    if (el.getAttribute('data-tip') === '') el.removeAttribute('data-tip');
    if (el.getAttribute('data-decor') === '') el.removeAttribute('data-decor');
  }
}

function isInlineParagraph(node: Node): node is HTMLElement {
  return (
    node.nodeType === 1 && (node as Element).tagName === 'P' && styleValue(node as Element, 'display') === 'inline'
  );
}

function isBlock(node: Node): boolean {
  return node.nodeType === 1 && BLOCK_TAGS.has((node as Element).tagName);
}

/** The span the compiler draws a list marker in: inline-block with a width. */
export function isDrawnMarker(node: Node): node is HTMLElement {
  if (node.nodeType !== 1 || (node as Element).tagName !== 'SPAN') return false;
  const el = node as Element;
  return styleValue(el, 'display') === 'inline-block' && styleValue(el, 'width') !== '';
}

function ownMarker(li: Element): Element | null {
  for (const child of Array.from(li.children)) if (isDrawnMarker(child)) return child;
  return null;
}

/**
 * Wraps each list item's leading inline content in a `section` and swaps
 * drawn markers for native ones: the WeChat editor then keeps the nesting and
 * does not break lines or indents.
 */
export function cleanListsForPaste(html: string, options: { keepMarkers?: boolean } = {}): string {
  const doc = parseHtml(html);
  cleanLists(doc, options.keepMarkers ?? false);
  return doc.body.innerHTML;
}

function cleanLists(doc: Document, keepMarkers: boolean): void {
  if (!keepMarkers) removeMarkerAttributes(doc.body);
  const markedLists = new Set<Element>();
  for (const li of Array.from(doc.querySelectorAll('li'))) {
    const collected: Node[] = [];
    const inlineParas: Element[] = [];
    let first: Node | null = null;
    let marker: Element | null = null;
    for (const child of Array.from(li.childNodes)) {
      if (isInlineParagraph(child)) {
        first ??= child;
        inlineParas.push(child);
        collected.push(...Array.from(child.childNodes));
        continue;
      }
      if (isBlock(child)) break;
      first ??= child;
      if (!marker && isDrawnMarker(child)) {
        marker = child;
        continue;
      }
      collected.push(child);
    }
    if (marker && li.parentElement) markedLists.add(li.parentElement);
    const hasText = collected.some((n) => (n.textContent ?? '').trim() !== '');
    if (!first || collected.length === 0 || !hasText) continue;
    const section = doc.createElement('section');
    li.insertBefore(section, first);
    for (const node of collected) section.appendChild(node);
    for (const p of inlineParas) p.remove();
    removeStyle(li, 'text-indent');
  }
  for (const list of markedLists) {
    removeStyle(list, 'list-style');
    let first = true;
    for (const item of Array.from(list.children)) {
      if (item.tagName !== 'LI') continue;
      const marker = ownMarker(item);
      // Drawn numbers carry no start attribute; native ones need it to keep "3." as 3.
      if (first && marker && list.tagName === 'OL' && !list.hasAttribute('start')) {
        const n = parseInt(marker.textContent ?? '', 10);
        if (Number.isInteger(n) && n !== 1) list.setAttribute('start', String(n));
      }
      first = false;
      marker?.remove();
    }
  }
}

/** The plain-text twin: one line per block, code lines kept, blank runs collapsed. */
export function plainTextOf(html: string): string {
  return plainTextOfDocument(parseHtml(html));
}

/** The plain text of a parsed article; rewrites the document on the way. */
function plainTextOfDocument(doc: Document): string {
  // Code block chrome (window dots, language badge) is drawing, not text.
  for (const chrome of Array.from(doc.body.querySelectorAll('pre > span'))) chrome.remove();
  // Spans drawn as blocks (callout titles, quote marks, captions) end a line.
  for (const span of Array.from(doc.body.querySelectorAll('span'))) {
    if (styleValue(span, 'display') === 'block') span.appendChild(doc.createTextNode('\n'));
  }
  for (const br of Array.from(doc.body.querySelectorAll('br'))) br.replaceWith(doc.createTextNode('\n'));
  for (const el of Array.from(doc.body.querySelectorAll(LINE_END_SELECTOR))) el.appendChild(doc.createTextNode('\n'));
  return (doc.body.textContent ?? '')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export interface ClipboardPayload {
  html: string;
  text: string;
}

/** What goes on the clipboard for an article's wrapped HTML: no more than the preview shows. */
export function clipboardPayload(html: string): ClipboardPayload {
  // One parse for both: a long article's parse is most of the command line's
  // render. The text is that of the cleaned tree, as a paste reads it back.
  const doc = parseHtml(stripPreviewMarkers(sanitizeOutgoingHtml(html)));
  cleanLists(doc, false);
  const cleaned = doc.body.innerHTML;
  return { html: cleaned, text: plainTextOfDocument(doc) };
}
