// The command line's jobs: render a draft as the copy puts it on the
// clipboard, list the themes, push a draft to the WeChat draft box.
import { errorText, invoke } from '../platform/bridge';
import * as appConfig from '../platform/appConfig';
import { clipboardPayload } from '../render/copy';
import { inlineRemoteImages } from '../platform/remoteImages';
import {
  articleTitle,
  compile,
  compileWithImageData,
  loadHighlighter,
  prepareDrawnParts,
  stripPreviewMarkers,
  type CompileOptions,
  type ImageMap,
  type RenderedArticle,
} from '../render/index';
import { BUILTIN_THEMES, DENSITY_PRESETS, densityScale, type Theme } from '../themes';
import { buildCustomList, currentTheme } from '../themes/customThemes';
import { mergePrefs } from '../workspace/prefs';
import { indexFromTree } from '../workspace/imageIndex';
import type { EntryDto } from '../workspace/types';
import { isConfigured, readAccount } from '../frame/account';
import { checkConnection, getDraft } from '../wechat/client';
import { checksFailure, localChecks, publishWithRecovery, sizeReport, successToast } from '../wechat/publish';
import { setWechatDeps } from '../wechat/deps';
import { fitWithinLimit, measureHeader } from './images';
import type { JobContext } from './core';

interface ArticleArgs {
  dir: string;
  content: string;
  name: string;
  /** The workspace's stored preferences, as the host keeps them. */
  prefs: unknown;
  theme?: string | null;
  density?: string | null;
}

async function customThemes(): Promise<Theme[]> {
  let values: unknown = [];
  try {
    values = await invoke('themes_read');
  } catch (err) {
    console.warn('自定义主题读不了', errorText(err));
  }
  return buildCustomList(Array.isArray(values) ? values : []);
}

/** Theme and density: an option names one that must exist; otherwise the workspace's choice, as the window reads it. */
async function choices(args: ArticleArgs): Promise<{ theme: Theme; densityId: string; linkFootnotes: boolean }> {
  const prefs = mergePrefs(args.prefs);
  const customs = await customThemes();
  let theme = currentTheme(prefs.themeId, customs);
  if (args.theme) {
    const all = [...BUILTIN_THEMES, ...customs];
    const named = all.find((t) => t.id === args.theme);
    if (!named) throw new Error('没有这个主题：' + args.theme + '（可用：' + all.map((t) => t.id).join('、') + '）');
    theme = named;
  }
  let densityId = prefs.densityId;
  if (args.density) {
    if (!DENSITY_PRESETS.some((d) => d.id === args.density))
      throw new Error(
        '没有这个密度：' + args.density + '（可用：' + DENSITY_PRESETS.map((d) => d.id).join('、') + '）',
      );
    densityId = args.density;
  }
  return { theme, densityId, linkFootnotes: prefs.linkFootnotes };
}

/** The draft compiled as the window exports it: its workspace images read now, as data. */
async function compileForExport(
  args: ArticleArgs,
  options: CompileOptions = {},
  spent = { compileMs: 0 },
): Promise<RenderedArticle> {
  const { theme, densityId, linkFootnotes } = await choices(args);
  await loadHighlighter();
  const compileWith = (images: ImageMap) => {
    const start = Date.now();
    try {
      return compile(args.content, theme, images, densityScale(densityId), { linkFootnotes, ...options });
    } finally {
      spent.compileMs += Date.now() - start;
    }
  };
  // Formulas are drawn here as in the window; a diagram needs the window's
  // browser engine to become a picture, so it is refused rather than sent as code.
  await prepareDrawnParts(args.content, theme, compileWith, refuseDiagrams);
  const tree = await invoke<EntryDto[]>('vault_tree', { dir: args.dir });
  return compileWithImageData(
    indexFromTree(tree),
    (path) => invoke<string>('image_read', { dir: args.dir, path }),
    compileWith,
  );
}

export const DIAGRAM_REFUSAL =
  '文章里有 Mermaid 图表：图表要在应用窗口里画成图片，命令行做不到。请在窗口里复制或推送这篇文章，或先把图表换成图片。';

async function refuseDiagrams(): Promise<Record<string, string>> {
  throw new Error(DIAGRAM_REFUSAL);
}

function aborted(signal: AbortSignal): void {
  if (signal.aborted) throw signal.reason;
}

/** What the copy puts on the clipboard, byte for byte. */
export async function renderArticle(raw: Record<string, unknown>, job: JobContext): Promise<unknown> {
  const args = raw as unknown as ArticleArgs;
  // The compiles' own share of the job (the benchmark weighs the rest against it).
  const spent = { compileMs: 0 };
  const article = await compileForExport(args, { previewMarkers: false }, spent);
  aborted(job.signal);
  const html = stripPreviewMarkers(article.html);
  // Parsing a long article costs the engine a good share of the run: skipped
  // when every picture is already data, where the inlining changes nothing.
  const inlined = onlyDataImages(html)
    ? { html, failed: 0, tooLarge: [] }
    : await inlineRemoteImages(html, (done, total) => job.progress('正在抓取外链图 ' + done + '/' + total + '…'), {
        signal: job.signal,
      });
  aborted(job.signal);
  const payload = clipboardPayload(inlined.html);
  return {
    html: payload.html,
    text: payload.text,
    title: articleTitle(article.body) || args.name,
    failed: inlined.failed,
    tooLarge: inlined.tooLarge.length,
    compileMs: spent.compileMs,
  };
}

/** True when every `img` has a double-quoted `data:` source (or there is none). */
export function onlyDataImages(html: string): boolean {
  const tags = html.match(/<img[\s/>]/gi)?.length ?? 0;
  const data = html.match(/<img\s[^<>]*?\bsrc="data:[^"&]*"/gi)?.length ?? 0;
  return tags === data;
}

export async function listThemes(): Promise<unknown> {
  const customs = await customThemes();
  return [
    ...BUILTIN_THEMES.map((t) => ({ id: t.id, name: t.name, appearance: t.appearance, builtin: true })),
    ...customs.map((t) => ({ id: t.id, name: t.name, appearance: t.appearance, builtin: false })),
  ];
}

interface PublishArgs extends ArticleArgs {
  cover?: { dataUrl: string; name: string } | null;
  update?: { mediaId: string; index: number } | null;
}

/** The publish dialog's button, without the dialog: same checks, uploads, caches and messages. */
export async function publishArticleFromFile(raw: Record<string, unknown>, job: JobContext): Promise<unknown> {
  const args = raw as unknown as PublishArgs;
  setWechatDeps({ fit: fitWithinLimit, measure: async (dataUrl) => measureHeader(dataUrl) });
  await appConfig.load();
  const account = readAccount();
  if (!isConfigured(account)) throw new Error('还没填公众号凭据 —— 去「设置」里填 AppID 与 AppSecret');
  const article = await compileForExport(args);
  const html = article.html;
  aborted(job.signal);
  let title = articleTitle(article.body) || args.name;
  let digest = '';
  let target = null;
  if (args.update) {
    job.progress('正在读取要更新的草稿…');
    const articles = await getDraft(account, args.update.mediaId);
    const item = articles[args.update.index];
    if (!item) throw new Error('草稿 ' + args.update.mediaId + ' 里没有第 ' + args.update.index + ' 篇（从 0 数起）');
    target = {
      mediaId: args.update.mediaId,
      index: args.update.index,
      thumbMediaId: item.thumb_media_id,
      title: item.title,
    };
    title = item.title || title;
    digest = item.digest;
  }
  const problems = localChecks({
    title,
    html,
    author: String(account.author ?? ''),
    hasCover: !!args.cover,
    hasTarget: target !== null,
  });
  if (problems.length > 0) throw new Error(checksFailure(problems));
  aborted(job.signal);
  job.progress('正在检查微信连接…');
  const check = await checkConnection(account, job.signal);
  if (!check.canPublish) throw new Error(check.message);
  aborted(job.signal);
  const result = await publishWithRecovery(account, {
    title,
    html,
    digest,
    cover: args.cover ?? null,
    target,
    // A cancelled push stops at its next step (before the next upload or the draft itself).
    onProgress: (text) => {
      aborted(job.signal);
      job.progress(text);
    },
  });
  return { ...result, toast: successToast(result), report: sizeReport(result.roundTrip)?.text ?? null };
}
