// Helpers on compiled article HTML.

const DATA_LINE_RE = / data-line="\d+"/g;
const DATA_TIP_RE = / data-tip(?=[ >])/g;
const DATA_DECOR_RE = / data-decor(?=[ >])/g;

const MARKER = ' data-';
const SPACE = 0x20;
const GT = 0x3e;
const QUOTE = 0x22;

function isDigit(c: number): boolean {
  return c >= 0x30 && c <= 0x39;
}

/** End of the ' data-line="N"' at `at`, or -1 when there is none. */
function lineMarkerEnd(html: string, at: number): number {
  if (!html.startsWith(' data-line="', at)) return -1;
  let k = at + 12;
  while (isDigit(html.charCodeAt(k))) k++;
  return k > at + 12 && html.charCodeAt(k) === QUOTE ? k + 1 : -1;
}

/**
 * End of the marker at `at` (which starts with " data-") in the one case the
 * fast path handles, or -1. The regexes run one after the other, so a removal
 * could join text into a new match or change a lookahead; requiring every
 * marker to be followed by a space or ">" (line markers: after any run of
 * them) rules both out, so removing all markers in one pass gives the same
 * text.
 */
function markerEnd(html: string, at: number): number {
  let end = lineMarkerEnd(html, at);
  if (end >= 0) {
    let next = end;
    while (next >= 0) {
      end = next;
      next = lineMarkerEnd(html, end);
    }
  } else if (html.startsWith(' data-tip', at)) {
    end = at + 9;
  } else if (html.startsWith(' data-decor', at)) {
    end = at + 11;
  } else {
    return -1;
  }
  const c = html.charCodeAt(end);
  return c === SPACE || c === GT ? end : -1;
}

/** Removes the preview's scroll-sync, callout and decoration markers before HTML leaves the page. */
export function stripPreviewMarkers(html: string): string {
  let at = html.indexOf(MARKER);
  if (at < 0) return html;
  // One pass and one output string instead of three regex passes, each of
  // which copies the whole article.
  const kept: string[] = [];
  let last = 0;
  while (at >= 0) {
    const end = markerEnd(html, at);
    if (end < 0) return html.replace(DATA_LINE_RE, '').replace(DATA_TIP_RE, '').replace(DATA_DECOR_RE, '');
    kept.push(html.slice(last, at));
    last = end;
    at = html.indexOf(MARKER, end);
  }
  kept.push(html.slice(last));
  return kept.join('');
}

// A theme's decoration glyph before a heading's text (it holds no tags).
const DECOR_SPAN_RE = /<span data-decor[^>]*>[^<]*<\/span>/g;
const H1_RE = /<h1(?:\s[^>]*)?>([\s\S]*?)<\/h1>/i;
const ENTITY_RE = /&(?:amp|lt|gt|quot|#39);/g;
const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };

/** Text of the first h1, or "" when there is none. */
export function articleTitle(html: string): string {
  const m = H1_RE.exec(html);
  if (!m) return '';
  return m[1]
    .replace(DECOR_SPAN_RE, '')
    .replace(/<[^>]*>/g, '')
    .replace(ENTITY_RE, (e) => ENTITIES[e])
    .trim();
}

/** Where the first h1 element stands in `html` ([start, end)), or null. */
export function titleRange(html: string): [number, number] | null {
  const m = H1_RE.exec(html);
  return m ? [m.index, m.index + m[0].length] : null;
}

/** The same HTML without its first h1 element. */
export function removeTitle(html: string): string {
  const range = titleRange(html);
  return range ? html.slice(0, range[0]) + html.slice(range[1]) : html;
}
