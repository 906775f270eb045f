// The open draft as the publish dialog needs it: its title and its HTML,
// compiled exactly as the preview shows it.
import type { ArticleContext } from '../shell/features';
import { densityScale } from '../themes';
import { currentTheme, customThemes } from '../themes/customThemes';
import { addressMap } from '../platform/imageAddress';
import {
  articleTitle,
  buildImageMap,
  articleSource,
  compile,
  compileForExport,
  loadHighlighter,
  type ImageMap,
  type RenderedArticle,
} from '../render';
import { lastSegment } from '../render/source';
import { readFrontMatter, type ArticleMeta } from '../render/frontMatterData';
import type { ChosenCover } from './publish';
import type { DiagramRasteriser } from '../render/diagram';

function compileWith(ctx: ArticleContext, images: ImageMap): RenderedArticle {
  const prefs = ctx.state.prefs;
  const theme = currentTheme(prefs.themeId, customThemes.getSnapshot().themes);
  return compile(ctx.draft?.content ?? '', theme, images, densityScale(prefs.densityId), {
    linkFootnotes: prefs.linkFootnotes,
  });
}

function render(ctx: ArticleContext): RenderedArticle {
  return compileWith(ctx, buildImageMap(addressMap(ctx.state.images)));
}

/** The draft's YAML header values (none when it has no header or the header cannot be read). */
export function draftMeta(ctx: ArticleContext): ArticleMeta {
  return readFrontMatter(ctx.draft?.content ?? '')?.meta ?? {};
}

/** The header's title, else the article's own title, else the draft's name, else "". */
export function defaultTitle(ctx: ArticleContext): string {
  if (!ctx.draft) return '';
  return draftMeta(ctx).title || articleTitle(render(ctx).body) || ctx.draft.name || '';
}

/**
 * The cover a header names: an http(s) address as it is (uploaded from there),
 * or a workspace image, by path or base name like an image in the text, read now.
 */
export async function headerCover(ctx: ArticleContext, cover: string): Promise<ChosenCover> {
  const name = lastSegment(cover);
  if (/^https?:\/\//i.test(cover)) return { dataUrl: cover, name };
  const paths = Object.keys(ctx.state.images);
  const byName = buildImageMap(paths.map((p) => [p, p] as const));
  const key = cover.replace(/^\.?\//, '');
  const path = Object.hasOwn(byName, key) ? byName[key] : undefined;
  if (path === undefined) throw new Error(`文首 cover 指向的图片「${cover}」不在工作区里`);
  return { dataUrl: await ctx.store.readImage(path), name };
}

/** The full article HTML of the current text, saved or not, its workspace images read now as data. */
export async function buildHtml(ctx: ArticleContext, rasterise?: DiagramRasteriser): Promise<string> {
  await loadHighlighter();
  // Like copy: the article as it leaves the app, without the preview's marks.
  return (await compileForExport(articleSource(ctx), { previewMarkers: false }, rasterise)).html;
}
