// The open draft as the publish dialog needs it: its title and its HTML,
// compiled exactly as the preview shows it.
import type { ArticleContext } from '../frame/features';
import { densityScale } from '../themes';
import { currentTheme } from '../themes/customThemes';
import { articleSource, compileForExport } from '../workspace/compileDraft';
import { customThemes } from '../workspace/customThemes';
import { addressMap } from '../common/imageAddress';
import { articleTitle, buildImageMap, compile, loadHighlighter, type ImageMap, type RenderedArticle } from '../render';

function compileWith(ctx: ArticleContext, images: ImageMap): RenderedArticle {
  const prefs = ctx.state.prefs;
  const theme = currentTheme(prefs.themeId, customThemes().getSnapshot().themes);
  return compile(ctx.draft?.content ?? '', theme, images, densityScale(prefs.densityId), {
    linkFootnotes: prefs.linkFootnotes,
  });
}

function render(ctx: ArticleContext): RenderedArticle {
  return compileWith(ctx, buildImageMap(addressMap(ctx.state.images)));
}

/** The article's own title, else the draft's name, else "". */
export function defaultTitle(ctx: ArticleContext): string {
  if (!ctx.draft) return '';
  return articleTitle(render(ctx).body) || ctx.draft.name || '';
}

/** The full article HTML of the current text, saved or not, its workspace images read now as data. */
export async function buildHtml(ctx: ArticleContext): Promise<string> {
  await loadHighlighter();
  return (await compileForExport(articleSource(ctx))).html;
}
