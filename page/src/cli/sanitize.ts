// The outgoing-HTML policy on the command line, which has no DOM for the
// sanitiser: an article the policy leaves untouched (every article without
// active raw HTML) goes out byte for byte, as in the window; one the policy
// would change is refused with the reason, so the output never differs from
// what the window copies or pushes.
import { ShimDOMParser, type ShimElement } from './dom';

export const FORBIDDEN_TAGS = ['meta', 'base', 'link', 'script', 'iframe', 'object', 'embed', 'form'];

const ALLOWED_URI =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|pell-img):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
// White space and controls that the sanitiser ignores inside an address.
// eslint-disable-next-line no-control-regex
const URI_IGNORED = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
const URI_ATTRIBUTES = new Set(['href', 'src', 'xlink:href', 'action', 'formaction', 'srcset', 'background']);
// Pictures may carry their bytes.
const DATA_URI_TAGS = new Set(['img', 'image', 'audio', 'video', 'source', 'track']);

// Elements the sanitiser keeps as they are (the compiler's own and the usual
// article markup); anything else may be removed or rewritten by it.
const KNOWN = new Set(
  (
    'a abbr b bdi bdo blockquote br caption cite code col colgroup dd del details dfn div dl dt em figcaption ' +
    'figure font h1 h2 h3 h4 h5 h6 hr i img ins kbd li mark ol p pre q rp rt ruby s samp section small span ' +
    'strike strong style sub summary sup table tbody td tfoot th thead time tr tt u ul var wbr center ' +
    'html head body svg g path rect circle ellipse line polyline polygon text tspan defs use symbol ' +
    'lineargradient radialgradient stop clippath mask pattern title desc foreignobject marker'
  ).split(' '),
);

export interface SanitizeOptions {
  imageSource?: (src: string) => string;
}

export function sanitizeArticleHtml(): string {
  throw new Error('命令行里没有预览');
}

/** Why the policy would change this element, or null. */
function problem(el: ShimElement): string | null {
  const tag = el.tagName.toLowerCase();
  if (FORBIDDEN_TAGS.includes(tag) || !KNOWN.has(tag)) return '<' + tag + '>';
  for (const { name, value } of el.raw.attrs) {
    if (name.startsWith('on')) return '<' + tag + ' ' + name + '>';
    if (DATA_URI_TAGS.has(tag) && name !== 'srcset' && value.startsWith('data:')) continue;
    if (URI_ATTRIBUTES.has(name) && !ALLOWED_URI.test(value.replace(URI_IGNORED, '')))
      return '<' + tag + ' ' + name + '="' + value.slice(0, 40) + '">';
  }
  return null;
}

const TAG_NAME = /<([a-zA-Z][^\s/>]*)/g;
const EVENT_ATTRIBUTE = /[\s"'/]on[a-z-]*\s*=/i;
const URI_ATTRIBUTE = /[\s"'/](?:href|src|xlink:href|action|formaction|srcset|background)\s*=/gi;
const QUOTED_URI = /[\s"'/](href|src|xlink:href|action|formaction|srcset|background)\s*=\s*"([^"]*)"/gi;

/**
 * A scan of the text that passes only what the parsed check passes: known
 * tags, no event attribute anywhere, every address double-quoted, without
 * character references and allowed. Anything in doubt goes to the parse.
 */
function plainlyClean(html: string): boolean {
  if (html.includes('<!') || html.includes('<?') || EVENT_ATTRIBUTE.test(html)) return false;
  for (const m of html.matchAll(TAG_NAME)) {
    const tag = m[1].toLowerCase();
    if (!KNOWN.has(tag) || FORBIDDEN_TAGS.includes(tag)) return false;
  }
  let quoted = 0;
  for (const m of html.matchAll(QUOTED_URI)) {
    quoted++;
    const [, name, value] = m;
    if (value.includes('&')) return false;
    if (value.startsWith('data:')) {
      const tagStart = html.lastIndexOf('<', m.index);
      if (name.toLowerCase() === 'srcset' || !/^<img\s/i.test(html.slice(tagStart, tagStart + 5))) return false;
      continue;
    }
    if (!ALLOWED_URI.test(value.replace(URI_IGNORED, ''))) return false;
  }
  return quoted === (html.match(URI_ATTRIBUTE)?.length ?? 0);
}

export function sanitizeOutgoingHtml(html: string): string {
  if (plainlyClean(html)) return html;
  const doc = new ShimDOMParser().parseFromString(html, 'text/html');
  for (const el of doc.querySelectorAll('*')) {
    const found = problem(el);
    if (found)
      throw new Error(
        '文章里有窗口会清理掉的 HTML（' +
          found +
          '）。命令行不做这种清理，以免输出和窗口复制的不一样：请删掉它，或在窗口里复制 / 推送',
      );
  }
  return html;
}
