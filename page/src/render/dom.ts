// The one way the pure core gets a DOM: an HTML parser. The page and the
// jsdom tests have DOMParser; a host without a DOM installs its own parser
// before the first call.

export type HtmlParser = (html: string) => Document;

let installed: HtmlParser | null = null;

/** Replaces the parser (null: back to the global DOMParser). */
export function setHtmlParser(parser: HtmlParser | null): void {
  installed = parser;
}

/** `html` parsed as a whole, inert document (never attached, nothing loads). */
export function parseHtml(html: string): Document {
  if (installed) return installed(html);
  const Parser = (globalThis as { DOMParser?: typeof DOMParser }).DOMParser;
  if (!Parser) throw new Error('no HTML parser: call setHtmlParser first');
  return new Parser().parseFromString(html, 'text/html');
}
