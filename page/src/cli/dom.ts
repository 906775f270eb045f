// A small document model over parse5 for the command line's script engine,
// which has no DOM. It offers what the copy clean-up, remote-image inlining
// and the publish preparation use (parse, walk, move and remove nodes, simple
// selectors, textContent, innerHTML) and serialises with parse5, which follows
// the HTML standard's serialisation like the web view does.
import { parse, serialize } from 'parse5';
import type { DefaultTreeAdapterMap } from 'parse5';

type RawNode = DefaultTreeAdapterMap['node'];
type RawParent = DefaultTreeAdapterMap['parentNode'];
type RawElement = DefaultTreeAdapterMap['element'];
type RawText = DefaultTreeAdapterMap['textNode'];

const HTML_NS = 'http://www.w3.org/1999/xhtml';
const wrappers = new WeakMap<object, ShimNode>();

function wrap(raw: RawNode): ShimNode {
  let node = wrappers.get(raw);
  if (!node) {
    node = 'tagName' in raw ? new ShimElement(raw) : new ShimNode(raw);
    wrappers.set(raw, node);
  }
  return node;
}

function isElement(raw: RawNode): raw is RawElement {
  return 'tagName' in raw;
}

function childrenOf(raw: RawNode): RawNode[] {
  return 'childNodes' in raw ? (raw.childNodes as RawNode[]) : [];
}

function detach(raw: RawNode): void {
  const parent = (raw as { parentNode?: RawParent | null }).parentNode;
  if (!parent) return;
  const list = parent.childNodes as RawNode[];
  const at = list.indexOf(raw);
  if (at >= 0) list.splice(at, 1);
  (raw as { parentNode: RawParent | null }).parentNode = null;
}

function textOf(raw: RawNode): string {
  if (raw.nodeName === '#text') return (raw as RawText).value;
  let out = '';
  for (const child of childrenOf(raw)) if (child.nodeName !== '#comment') out += textOf(child);
  return out;
}

// Selectors: groups of compounds (a tag or "*" and [attr] tests) joined by
// descendant (" ") or child (">") combinators.
interface Compound {
  tag: string;
  attrs: string[];
}
interface Step {
  compound: Compound;
  child: boolean; // joined to the step before by ">"
}

function parseSelector(selector: string): Step[][] {
  return selector.split(',').map((group) => {
    const steps: Step[] = [];
    let child = false;
    for (const token of group
      .trim()
      .replace(/\s*>\s*/g, ' > ')
      .split(/\s+/)) {
      if (token === '>') {
        child = true;
        continue;
      }
      const m = /^([a-zA-Z0-9*]*)((?:\[[a-zA-Z-]+\])*)$/.exec(token);
      if (!m) throw new Error('selector not supported: ' + selector);
      const attrs = [...m[2].matchAll(/\[([a-zA-Z-]+)\]/g)].map((a) => a[1].toLowerCase());
      steps.push({ compound: { tag: (m[1] || '*').toLowerCase(), attrs }, child });
      child = false;
    }
    return steps;
  });
}

function matchesCompound(raw: RawElement, c: Compound): boolean {
  if (c.tag !== '*' && raw.tagName !== c.tag) return false;
  return c.attrs.every((name) => raw.attrs.some((a) => a.name === name));
}

function parentElementOf(raw: RawNode): RawElement | null {
  const parent = (raw as { parentNode?: RawParent | null }).parentNode;
  return parent && isElement(parent as RawNode) ? (parent as RawElement) : null;
}

function matchesSteps(raw: RawElement, steps: Step[], at: number): boolean {
  if (!matchesCompound(raw, steps[at].compound)) return false;
  if (at === 0) return true;
  let parent = parentElementOf(raw);
  if (steps[at].child) return parent !== null && matchesSteps(parent, steps, at - 1);
  for (; parent; parent = parentElementOf(parent)) if (matchesSteps(parent, steps, at - 1)) return true;
  return false;
}

function selectAll(root: RawNode, selector: string): ShimElement[] {
  const groups = parseSelector(selector);
  const out: ShimElement[] = [];
  const visit = (raw: RawNode) => {
    for (const child of childrenOf(raw)) {
      if (!isElement(child)) continue;
      if (groups.some((steps) => matchesSteps(child, steps, steps.length - 1))) out.push(wrap(child) as ShimElement);
      visit(child);
    }
  };
  visit(root);
  return out;
}

export class ShimNode {
  constructor(readonly raw: RawNode) {}
  get nodeType(): number {
    if (isElement(this.raw)) return 1;
    if (this.raw.nodeName === '#text') return 3;
    if (this.raw.nodeName === '#comment') return 8;
    return this.raw.nodeName === '#document' ? 9 : 11;
  }
  get nodeName(): string {
    return this.raw.nodeName;
  }
  get parentNode(): ShimNode | null {
    const parent = (this.raw as { parentNode?: RawParent | null }).parentNode;
    return parent ? wrap(parent as RawNode) : null;
  }
  get parentElement(): ShimElement | null {
    const parent = parentElementOf(this.raw);
    return parent ? (wrap(parent) as ShimElement) : null;
  }
  get childNodes(): ShimNode[] {
    return childrenOf(this.raw).map(wrap);
  }
  get textContent(): string {
    return textOf(this.raw);
  }
  hasChildNodes(): boolean {
    return childrenOf(this.raw).length > 0;
  }
  remove(): void {
    detach(this.raw);
  }
  appendChild<T extends ShimNode>(node: T): T {
    return this.insertBefore(node, null);
  }
  insertBefore<T extends ShimNode>(node: T, ref: ShimNode | null): T {
    detach(node.raw);
    const list = this.raw as RawParent;
    const at = ref ? (list.childNodes as RawNode[]).indexOf(ref.raw) : -1;
    if (at >= 0) (list.childNodes as RawNode[]).splice(at, 0, node.raw);
    else (list.childNodes as RawNode[]).push(node.raw);
    (node.raw as { parentNode: RawParent | null }).parentNode = list;
    return node;
  }
  replaceWith(...nodes: ShimNode[]): void {
    const parent = this.parentNode;
    if (!parent) return;
    for (const node of nodes) if (node !== this) parent.insertBefore(node, this);
    if (!nodes.includes(this)) this.remove();
  }
  querySelectorAll(selector: string): ShimElement[] {
    return selectAll(this.raw, selector);
  }
  querySelector(selector: string): ShimElement | null {
    return selectAll(this.raw, selector)[0] ?? null;
  }
}

export class ShimElement extends ShimNode {
  declare readonly raw: RawElement;
  get tagName(): string {
    return this.raw.namespaceURI === HTML_NS ? this.raw.tagName.toUpperCase() : this.raw.tagName;
  }
  get children(): ShimElement[] {
    return this.raw.childNodes.filter((c) => isElement(c as RawNode)).map((c) => wrap(c as RawNode) as ShimElement);
  }
  getAttribute(name: string): string | null {
    const lower = name.toLowerCase();
    return this.raw.attrs.find((a) => a.name === lower)?.value ?? null;
  }
  hasAttribute(name: string): boolean {
    return this.getAttribute(name) !== null;
  }
  setAttribute(name: string, value: string): void {
    const lower = name.toLowerCase();
    const found = this.raw.attrs.find((a) => a.name === lower);
    if (found) found.value = String(value);
    else this.raw.attrs.push({ name: lower, value: String(value) });
  }
  removeAttribute(name: string): void {
    const lower = name.toLowerCase();
    this.raw.attrs = this.raw.attrs.filter((a) => a.name !== lower);
  }
  get innerHTML(): string {
    return serialize(this.raw as unknown as RawParent);
  }
  get src(): string {
    return this.getAttribute('src') ?? '';
  }
}

export class ShimDocument extends ShimNode {
  readonly body: ShimElement;
  constructor(raw: RawNode) {
    super(raw);
    wrappers.set(raw, this);
    this.body = this.querySelector('body')!;
  }
  createElement(tag: string): ShimElement {
    const raw = {
      nodeName: tag.toLowerCase(),
      tagName: tag.toLowerCase(),
      attrs: [],
      namespaceURI: HTML_NS,
      childNodes: [],
      parentNode: null,
    } as unknown as RawElement;
    return wrap(raw) as ShimElement;
  }
  createTextNode(value: string): ShimNode {
    return wrap({ nodeName: '#text', value, parentNode: null } as unknown as RawNode);
  }
}

/** DOMParser for "text/html" only. */
export class ShimDOMParser {
  parseFromString(html: string, type: string): ShimDocument {
    if (type !== 'text/html') throw new Error('DOMParser: only text/html');
    return new ShimDocument(parse(html) as unknown as RawNode);
  }
}
