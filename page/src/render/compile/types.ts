import type { Token } from 'markdown-it';
import type { Theme } from '../../themes';
import type { Styles } from './styles';

/** Image name (workspace path or base name) → data URL. */
export type ImageMap = Readonly<Record<string, string>>;

export interface CompileOptions {
  linkFootnotes?: boolean;
  /**
   * The preview's markers (scroll-sync lines, callout and decoration flags);
   * default on. Copying turns them off rather than stripping them afterwards.
   */
  previewMarkers?: boolean;
}

export interface RenderedArticle {
  /** Article HTML without the wrapper (preview, long image). */
  body: string;
  /** `body` inside the article wrapper (copy, publishing). */
  html: string;
  hasImage: boolean;
}

export interface QuoteEntry {
  tip: boolean;
  style: string;
  fontSize?: string;
}

export interface ListEntry {
  ordered: boolean;
  n: number;
  task: boolean;
  own: boolean;
}

export interface FlowState {
  section: number;
  quotes: QuoteEntry[];
  lists: ListEntry[];
  row: number;
  head: boolean;
  inlineP: number;
}

export interface RenderEnv {
  theme: Theme;
  images: ImageMap;
  flow: FlowState;
  footnote: boolean;
  styles: Styles;
  /** Whether blocks carry the preview's data-* markers. */
  markers: boolean;
}

export type Rule = (tokens: Token[], idx: number, env: RenderEnv) => string;
