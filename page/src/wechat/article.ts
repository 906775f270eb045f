// The open draft as the publish dialog needs it: its title and its HTML,
// compiled exactly as the preview shows it.
import type { ArticleContext } from '../shell/features';
import { densityScale } from '../themes';
import { currentTheme, customThemes } from '../themes/customThemes';
import { articleTitle, buildImageMap, compile, loadHighlighter, type RenderedArticle } from '../render';

function render(ctx: ArticleContext): RenderedArticle {
  const prefs = ctx.state.prefs;
  const theme = currentTheme(prefs.themeId, customThemes.getSnapshot().themes);
  return compile(ctx.draft?.content ?? '', theme, buildImageMap(ctx.state.images), densityScale(prefs.densityId), {
    linkFootnotes: prefs.linkFootnotes,
  });
}

/** The article's own title, else the draft's name, else "". */
export function defaultTitle(ctx: ArticleContext): string {
  if (!ctx.draft) return '';
  return articleTitle(render(ctx).body) || ctx.draft.name || '';
}

/** The full article HTML of the current text, saved or not. */
export async function buildHtml(ctx: ArticleContext): Promise<string> {
  await loadHighlighter();
  return render(ctx).html;
}
