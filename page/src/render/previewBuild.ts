// The preview's view of a compiled article: its body cut into units that the
// HTML parser reads on their own exactly as it reads them inside the whole
// article, each keyed by its HTML with the line markers made relative to its
// first line. The preview replaces only the units whose key changed and
// renumbers the ones that merely moved.
import type { DensityScale, Theme } from '../themes';
import { compileBlocks, type ImageMap } from './compiler';
import { articleTitle, titleRange } from './html';
import { isClosed, newBalance, scanBalance, type Balance } from './htmlBalance';

export interface PreviewUnit {
  /** The unit's HTML with each line marker written relative to `line` (see `unitHtml`). */
  key: string;
  /** 0-based source line of the unit's first block. */
  line: number;
  /**
   * Holds raw HTML from the article (or was cut by the title's removal): its
   * markers may sit where renumbering cannot reach them, so a unit that moved
   * is rebuilt instead.
   */
  raw: boolean;
}

export interface PreviewBuild {
  /** Text of the article's first h1 (the preview header shows it). */
  title: string;
  hasImage: boolean;
  /** The article wrapper's opening tag (the paste view shows the wrapped article). */
  wrapperOpen: string;
  /** The first h1 stayed in the body (see `PreviewOptions`). */
  keepTitle: boolean;
  units: PreviewUnit[];
}

export interface PreviewOptions {
  linkFootnotes?: boolean;
  /** Keep the first h1 in the body (the paste view); by default it moves to the header. */
  keepTitle?: boolean;
}

// Compiler markers hold canonical numbers; a relative one is written after a
// NUL, which no article text can hold (the parser replaces it).
const ABSOLUTE = / data-line="(0|[1-9]\d*)"/g;
const RELATIVE = / data-line="\0(-?\d+)"/g;

export function relativeKey(html: string, line: number): string {
  return html.replace(ABSOLUTE, (_, n: string) => ' data-line="\0' + (Number(n) - line) + '"');
}

/** The unit's HTML as the full article holds it. */
export function unitHtml(unit: Pick<PreviewUnit, 'key' | 'line'>): string {
  return unit.key.replace(RELATIVE, (_, n: string) => ' data-line="' + (Number(n) + unit.line) + '"');
}

/** The shown body, whole: what the preview holds once every unit is in place. */
export function joinUnits(units: readonly PreviewUnit[]): string {
  return units.map(unitHtml).join('');
}

interface Piece {
  html: string;
  line: number;
  /** Must be followed by the balance test (raw HTML, or cut by the title). */
  check: boolean;
}

export function buildPreview(
  markdown: string,
  theme: Theme | undefined,
  images: ImageMap,
  scale: DensityScale | null | undefined,
  options: PreviewOptions = {},
): PreviewBuild {
  const { article, blocks, wrapperOpen } = compileBlocks(markdown, theme, images, scale, {
    linkFootnotes: options.linkFootnotes,
  });
  const body = article.body;
  const cut = options.keepTitle ? null : titleRange(body);
  const pieces: Piece[] = [];
  for (let i = 0; i < blocks.length; i++) {
    const { start, line, raw } = blocks[i];
    const end = i + 1 < blocks.length ? blocks[i + 1].start : body.length;
    if (!cut || end <= cut[0] || start >= cut[1]) {
      pieces.push({ html: body.slice(start, end), line, check: raw });
      continue;
    }
    const html = body.slice(start, Math.max(start, cut[0])) + body.slice(Math.min(end, cut[1]), end);
    if (html !== '') pieces.push({ html, line, check: true });
  }
  return {
    title: articleTitle(body),
    hasImage: article.hasImage,
    wrapperOpen,
    keepTitle: options.keepTitle === true,
    units: groupPieces(pieces),
  };
}

/** Joins pieces that leave elements open with the ones that close them (or with the rest). */
function groupPieces(pieces: readonly Piece[]): PreviewUnit[] {
  const units: PreviewUnit[] = [];
  let group: { parts: string[]; line: number } | null = null;
  let balance: Balance = newBalance();
  for (const piece of pieces) {
    if (!group) {
      if (!piece.check) {
        units.push({ key: relativeKey(piece.html, piece.line), line: piece.line, raw: false });
        continue;
      }
      balance = newBalance();
      scanBalance(balance, piece.html);
      if (isClosed(balance)) {
        units.push({ key: relativeKey(piece.html, piece.line), line: piece.line, raw: true });
        continue;
      }
      group = { parts: [piece.html], line: piece.line };
      continue;
    }
    group.parts.push(piece.html);
    // The compiler's own blocks close what they open and leave the balance as it is.
    if (piece.check) scanBalance(balance, piece.html);
    if (isClosed(balance)) {
      units.push({ key: relativeKey(group.parts.join(''), group.line), line: group.line, raw: true });
      group = null;
    }
  }
  if (group) units.push({ key: relativeKey(group.parts.join(''), group.line), line: group.line, raw: true });
  return units;
}
