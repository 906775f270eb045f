// Helpers on compiled article HTML.

const DATA_LINE_RE = / data-line="\d+"/g;
const DATA_TIP_RE = / data-tip(?=[ >])/g;
const DATA_DECOR_RE = / data-decor(?=[ >])/g;

/** Removes the preview's scroll-sync, callout and decoration markers before HTML leaves the page. */
export function stripPreviewMarkers(html: string): string {
  return html.replace(DATA_LINE_RE, '').replace(DATA_TIP_RE, '').replace(DATA_DECOR_RE, '');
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

/** The same HTML without its first h1 element. */
export function removeTitle(html: string): string {
  return html.replace(H1_RE, '');
}
