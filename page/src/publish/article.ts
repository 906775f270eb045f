// The open draft as the publish dialog needs it: its title, its YAML
// header's defaults and its HTML, compiled exactly as the preview shows it.
import type { ArticleContext } from '../frame/features';
import { articleTitle, buildImageMap } from '../render';
import { readFrontMatter, type ArticleMeta } from '../render/frontMatterData';
import { lastSegment } from '../render/source';
import type { ChosenCover } from '../wechat/publish';
import { compileOpenDraft, compileOpenDraftNow } from '../workspace/compileDraft';

/** The draft's YAML header values (none when it has no header or the header cannot be read). */
export function draftMeta(ctx: ArticleContext): ArticleMeta {
  return readFrontMatter(ctx.draft?.content ?? '')?.meta ?? {};
}

/** The header's title, else the article's own title, else the draft's name, else "". */
export function defaultTitle(ctx: ArticleContext): string {
  if (!ctx.draft) return '';
  return draftMeta(ctx).title || articleTitle(compileOpenDraftNow(ctx).body) || ctx.draft.name || '';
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
export async function buildHtml(ctx: ArticleContext): Promise<string> {
  // Like copy: the article as it leaves the app, without the preview's marks.
  return (await compileOpenDraft(ctx, { previewMarkers: false })).article.html;
}
