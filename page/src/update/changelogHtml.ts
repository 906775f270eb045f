// The changelog as HTML for the About section: Markdown rendered with raw HTML
// switched off, then sanitised, so a release note can never inject markup.
import DOMPurify from 'dompurify';
import MarkdownIt from 'markdown-it';

// Line breaks in a note stay line breaks, as the author of the note wrote them.
const md = new MarkdownIt({ html: false, linkify: false, typographer: false, breaks: true });

export function changelogHtml(markdown: string): string {
  return DOMPurify.sanitize(md.render(markdown), {
    ALLOWED_TAGS: ['h1', 'h2', 'h3', 'h4', 'p', 'ul', 'ol', 'li', 'code', 'strong', 'em', 'a', 'br'],
    ALLOWED_ATTR: ['href'],
    ALLOWED_URI_REGEXP: /^https?:/i,
  });
}
