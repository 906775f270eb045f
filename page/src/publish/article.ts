// The open draft as the publish dialog needs it: its title and its HTML,
// compiled exactly as the preview shows it.
import type { ArticleContext } from '../frame/features';
import { articleTitle } from '../render';
import { compileOpenDraft, compileOpenDraftNow } from '../workspace/compileDraft';

/** The article's own title, else the draft's name, else "". */
export function defaultTitle(ctx: ArticleContext): string {
  if (!ctx.draft) return '';
  return articleTitle(compileOpenDraftNow(ctx).body) || ctx.draft.name || '';
}

/** The full article HTML of the current text, saved or not, its workspace images read now as data. */
export async function buildHtml(ctx: ArticleContext): Promise<string> {
  return (await compileOpenDraft(ctx)).article.html;
}
