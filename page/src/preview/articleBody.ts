// The preview's article body, brought up to date unit by unit: units whose
// key is unchanged keep their DOM nodes (and so their loaded images, and the
// scroll position around them), units that only moved get their line markers
// renumbered, and only new or changed units are parsed, each through the same
// sanitising as a whole article. The result holds what a full render of the
// article would hold.
import { unitHtml, type PreviewUnit } from '../render/previewBuild';

interface Mounted extends PreviewUnit {
  nodes: Node[];
}

export interface ArticleBody {
  /** Brings the container to `units`; returns how many units were parsed anew. */
  update(units: readonly PreviewUnit[]): number;
}

const CANONICAL = /^(0|[1-9]\d*)$/;

function shiftOne(el: Element, delta: number): void {
  const value = el.getAttribute('data-line');
  if (value !== null && CANONICAL.test(value)) el.setAttribute('data-line', String(Number(value) + delta));
}

function shiftLines(nodes: readonly Node[], delta: number): void {
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    shiftOne(el, delta);
    for (const inner of Array.from(el.querySelectorAll('[data-line]'))) shiftOne(inner, delta);
  }
}

function imagesIn(nodes: readonly Node[]): HTMLImageElement[] {
  const out: HTMLImageElement[] = [];
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    if (el.tagName === 'IMG') out.push(el as HTMLImageElement);
    else out.push(...Array.from(el.querySelectorAll('img')));
  }
  return out;
}

function sameAttributes(a: Element, b: Element): boolean {
  if (a.attributes.length !== b.attributes.length) return false;
  for (const attr of Array.from(a.attributes)) if (b.getAttribute(attr.name) !== attr.value) return false;
  return true;
}

/** Puts already loaded images of replaced units in place of identical new ones, so they do not load again. */
function keepImages(removed: readonly Mounted[], added: readonly Mounted[]): void {
  const pool = new Map<string, HTMLImageElement[]>();
  for (const img of imagesIn(removed.flatMap((u) => u.nodes))) {
    const src = img.getAttribute('src') ?? '';
    const list = pool.get(src);
    if (list) list.push(img);
    else pool.set(src, [img]);
  }
  if (pool.size === 0) return;
  for (const unit of added) {
    for (const img of imagesIn(unit.nodes)) {
      const list = pool.get(img.getAttribute('src') ?? '');
      const at = list?.findIndex((old) => sameAttributes(old, img)) ?? -1;
      if (at < 0) continue;
      const [old] = list!.splice(at, 1);
      if (unit.nodes.includes(img)) unit.nodes[unit.nodes.indexOf(img)] = old;
      img.replaceWith(old);
    }
  }
}

/** Two units show the same thing: same key, and (for raw ones, which cannot be renumbered) the same line. */
function same(a: PreviewUnit, b: PreviewUnit): boolean {
  return a.key === b.key && (a.line === b.line || !a.raw);
}

/**
 * Keeps `container` holding `units`. `render` turns a unit's HTML into the
 * HTML that goes into the DOM (sanitised; the paste view also reshapes lists).
 */
export function createArticleBody(container: Element, render: (html: string) => string): ArticleBody {
  let mounted: Mounted[] = [];
  const holder = container.ownerDocument.createElement('div');

  function parse(unit: PreviewUnit): Mounted {
    holder.innerHTML = render(unitHtml(unit));
    const nodes = Array.from(holder.childNodes);
    for (const node of nodes) holder.removeChild(node);
    return { ...unit, nodes };
  }

  function reuse(old: Mounted, unit: PreviewUnit): Mounted {
    if (old.line !== unit.line) shiftLines(old.nodes, unit.line - old.line);
    return { ...unit, nodes: old.nodes };
  }

  /**
   * Pairs new units with mounted ones showing the same thing, in order: for
   * each new unit the first unused mounted one with its key after the last
   * pair. Raw units pair only at the same line (they cannot be renumbered).
   */
  function pair(units: readonly PreviewUnit[]): (Mounted | null)[] {
    const byKey = new Map<string, number[]>();
    mounted.forEach((unit, i) => {
      const list = byKey.get(unit.key);
      if (list) list.push(i);
      else byKey.set(unit.key, [i]);
    });
    let after = -1;
    return units.map((unit) => {
      const list = byKey.get(unit.key);
      if (!list) return null;
      while (list.length > 0 && list[0] <= after) list.shift();
      const at = list.findIndex((i) => same(mounted[i], unit));
      if (at < 0) return null;
      after = list[at];
      list.splice(0, at + 1);
      return mounted[after];
    });
  }

  return {
    update(units) {
      const pairs = pair(units);
      const kept = new Set(pairs);
      const removed = mounted.filter((unit) => !kept.has(unit));
      const next = units.map((unit, i) => {
        const old = pairs[i];
        return old ? reuse(old, unit) : parse(unit);
      });
      const added = next.filter((_, i) => !pairs[i]);
      keepImages(removed, added);
      for (const unit of removed)
        for (const node of unit.nodes) if (node.parentNode === container) container.removeChild(node);
      // The kept nodes are in order already; new ones go in before the next kept one.
      let cursor = container.firstChild;
      for (const unit of next) {
        for (const node of unit.nodes) {
          if (node === cursor) cursor = cursor.nextSibling;
          else container.insertBefore(node, cursor);
        }
      }
      mounted = next;
      return added.length;
    },
  };
}
