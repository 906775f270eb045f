// The values of a draft's YAML header. Parsed by the `yaml` library; this
// module is loaded on demand by the parts that read the values.
import { parse, YAMLParseError } from 'yaml';
import { findFrontMatter } from './frontMatter';

/** The header's values the push uses as its defaults. */
export interface ArticleMeta {
  title?: string;
  author?: string;
  digest?: string;
  /** A workspace image path or an http(s) address. */
  cover?: string;
  sourceUrl?: string;
}

export interface FrontMatter {
  meta: ArticleMeta;
  /** The YAML could not be read: the draft's 1-based line and the parser's words. */
  error: { line: number; message: string } | null;
}

// Each field and the keys that give it, the first present one winning.
const KEYS: [keyof ArticleMeta, string[]][] = [
  ['title', ['title']],
  ['author', ['author']],
  ['digest', ['digest', 'description', 'summary']],
  ['cover', ['cover']],
  ['sourceUrl', ['source_url', 'link', 'original']],
];

function scalarText(value: unknown): string | undefined {
  if (typeof value === 'string') return value.trim() || undefined;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  return undefined;
}

/** The header of `text` read, or null when the text has none. */
export function readFrontMatter(text: string): FrontMatter | null {
  const block = findFrontMatter(text);
  if (!block) return null;
  let data: unknown;
  try {
    data = parse(block.yaml, { prettyErrors: true });
  } catch (err) {
    if (err instanceof YAMLParseError) {
      // The parser counts from the YAML's first line; the opening fence is line 1.
      // An error found at the end of the YAML is named on its last line.
      const line = Math.min((err.linePos?.[0].line ?? 1) + 1, Math.max(2, block.lines - 1));
      const message = err.message.split('\n')[0].replace(/ at line \d+, column \d+:?$/, '');
      return { meta: {}, error: { line, message } };
    }
    throw err;
  }
  const meta: ArticleMeta = {};
  if (data !== null && typeof data === 'object' && !Array.isArray(data)) {
    const record = data as Record<string, unknown>;
    for (const [field, keys] of KEYS) {
      for (const key of keys) {
        const value = scalarText(record[key]);
        if (value !== undefined) {
          meta[field] = value;
          break;
        }
      }
    }
  }
  return { meta, error: null };
}

/** The notice the preview shows for a header that cannot be read. */
export function frontMatterNotice(error: { line: number; message: string }): string {
  return `文首 YAML 第 ${error.line} 行有误：${error.message}。这一段不会进入文章，也没有改动。`;
}
