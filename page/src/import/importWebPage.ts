// Web import: a web address in, the text of a new draft out (with its images
// stored in the workspace when asked).
import { httpFetch, type HttpFetcher } from '../platform/http';
import { fetchArticle, type FetchedArticle } from './article';
import { escapeMarkdownText, headingLine, linkDestination } from './htmlToMarkdown';
import { downloadImages } from './images';

export interface ImportOptions {
  withImages: boolean;
  /** The store's operation; gives the stored workspace-relative path. */
  addImage(name: string, dataUri: string): Promise<string | null>;
  /** Image file names in use; names chosen here are added. */
  taken: Set<string>;
  onProgress?(done: number, total: number): void;
  signal?: AbortSignal;
}

export interface ImportResult {
  title: string;
  /** The final draft text. */
  markdown: string;
  saved: number;
  missed: number;
}

export interface ImportEnv {
  fetcher?: HttpFetcher;
  readerUrl: string;
  wechatArticleHost: string;
  readerKey: string;
  readerTimeoutMs?: number;
  imageCache?: Map<string, string>;
}

/** Text from the fetched page as Markdown reads it back: one line, markup characters escaped. */
function plainText(text: string): string {
  return escapeMarkdownText(text.replace(/[\s\u00a0]+/g, ' ').trim());
}

/** The source link, when the address is a web address; else the address as text. */
function sourceLink(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return plainText(address);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return plainText(address);
  return '[' + plainText(url.hostname.replace(/^www\./, '')) + '](' + linkDestination(url.href) + ')';
}

/** The draft text: title, source line, the article, a final line break. */
export function draftText(article: FetchedArticle, markdown: string): string {
  // Title, byline and date come from the page: they are text, never markup.
  const parts = [
    '来源：' + sourceLink(article.url),
    plainText(article.byline),
    plainText(article.publishedTime.slice(0, 10)),
  ].filter((p) => p !== '来源：' && p !== '');
  const blocks: string[] = [];
  const title = plainText(article.title);
  if (title) blocks.push(headingLine(1, title));
  blocks.push('> ' + parts.join(' · '));
  if (markdown.trim() !== '') blocks.push(markdown);
  return blocks.join('\n\n') + '\n';
}

export async function importWebPage(address: string, options: ImportOptions, env: ImportEnv): Promise<ImportResult> {
  const fetcher = env.fetcher ?? httpFetch;
  const article = await fetchArticle(address, {
    fetcher,
    readerUrl: env.readerUrl,
    wechatArticleHost: env.wechatArticleHost,
    readerKey: env.readerKey,
    readerTimeoutMs: env.readerTimeoutMs,
    signal: options.signal,
  });
  let markdown = article.markdown;
  let saved = 0;
  let missed = 0;
  if (options.withImages) {
    const done = await downloadImages(markdown, {
      title: article.title,
      addImage: options.addImage,
      taken: options.taken,
      onProgress: options.onProgress,
      signal: options.signal,
      fetcher: env.fetcher,
      cache: env.imageCache,
    });
    markdown = done.markdown;
    saved = done.saved;
    missed = done.missed;
  }
  if (options.signal?.aborted) throw new Error('已取消');
  return { title: article.title, markdown: draftText(article, markdown), saved, missed };
}

/** The status line after an import. */
export function importedMessage(name: string, saved: number, missed: number): string {
  let message = '已导入「' + name + '」';
  if (saved > 0) message += '，存了 ' + saved + ' 张图';
  if (missed > 0) message += '（' + missed + ' 张没抓到，正文里还是外链）';
  return message;
}
