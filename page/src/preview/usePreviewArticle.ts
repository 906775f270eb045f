// The preview's article body, off the keystroke's path: every edit reaches the
// compile worker after the frame that shows it in the editor, and the
// worker's result updates only the parts of the body that changed.
import { useCallback, useEffect, useRef, useState, type RefCallback } from 'react';

import { afterNextFrame } from '../platform/frames';
import { isHttpAddress, remoteImageAddress } from '../common/imageAddress';
import type { ImageMap } from '../render/compiler';
import { cleanListsForPaste } from '../render/copy';
import type { PreviewBuild } from '../render/previewBuild';
import { sanitizeArticleHtml } from '../render/sanitize';
import type { DensityScale, Theme } from '../themes';
import type { WorkspaceStore } from '../workspace/types';
import { createArticleBody, type ArticleBody } from './articleBody';
import { createPreviewCompiler, type PreviewCompiler, type PreviewInput } from './previewCompiler';

export interface PreviewArticleInput {
  store: WorkspaceStore;
  draftId: string | null;
  /** The draft's text as the store last announced it. */
  draftText: string;
  theme: Theme;
  images: ImageMap;
  scale: DensityScale | null;
  linkFootnotes: boolean;
  /** "公众号视图": the wrapped article with its title, lists as they will be pasted. */
  pasteView: boolean;
  /** Called after the body's content changed. */
  onChanged(): void;
}

export interface ArticleView {
  title: string;
  hasImage: boolean;
}

/** Remote pictures go through the host, which fetches them under a size cap. */
function previewImageSource(src: string): string {
  return isHttpAddress(src) ? remoteImageAddress(src.trim()) : src;
}

// Raw HTML in the draft reaches the preview only sanitised; copying uses the compiled article.
const renderShown = (html: string) => sanitizeArticleHtml(html, { imageSource: previewImageSource });
// The paste view keeps the preview markers for scroll sync.
const renderPasted = (html: string) =>
  sanitizeArticleHtml(cleanListsForPaste(html, { keepMarkers: true }), { imageSource: previewImageSource });

// The worker starts once the first frame is drawn; the timer stands in when
// the view draws no frames.
const WORKER_START_FALLBACK_MS = 250;

// A new article reaches the preview's DOM once the editor has been quiet this
// long: a held key (30 presses a second) never shares a frame with the
// preview's update, and ordinary typing sees it well within 100 ms.
export const QUIET_MS = 48;
const COMPILE_QUIET_MS = 40;

export function usePreviewArticle(input: PreviewArticleInput): {
  view: ArticleView;
  bodyRef: RefCallback<HTMLDivElement>;
} {
  const latest = useRef(input);
  latest.current = input;
  const [view, setView] = useState<ArticleView>({ title: '', hasImage: false });
  const target = useRef<{ el: HTMLDivElement; body: ArticleBody; keepTitle: boolean; wrapperOpen: string } | null>(
    null,
  );
  const lastBuild = useRef<PreviewBuild | null>(null);
  const compilerRef = useRef<PreviewCompiler | null>(null);
  // A build held back until the editor is quiet.
  const held = useRef<{ build: PreviewBuild; timer: ReturnType<typeof setTimeout> } | null>(null);

  /** Fresh body in `el` for the build's view; the paste view's units go inside the article wrapper. */
  const mount = useCallback((el: HTMLDivElement, build: PreviewBuild) => {
    el.replaceChildren();
    let container: Element = el;
    if (build.keepTitle) {
      // The wrapper, reshaped and sanitised as the whole article would be.
      el.innerHTML = renderPasted(build.wrapperOpen + '</section>');
      container = el.firstElementChild ?? el;
    }
    target.current = {
      el,
      body: createArticleBody(container, build.keepTitle ? renderPasted : renderShown),
      keepTitle: build.keepTitle,
      wrapperOpen: build.wrapperOpen,
    };
  }, []);

  const show = useCallback(
    (build: PreviewBuild) => {
      // A build for the other view, finished after a switch: the next one is on its way.
      if (build.keepTitle !== latest.current.pasteView) return;
      lastBuild.current = build;
      const shown = target.current;
      if (shown) {
        if (shown.keepTitle !== build.keepTitle || (build.keepTitle && shown.wrapperOpen !== build.wrapperOpen))
          mount(shown.el, build);
        target.current!.body.update(build.units);
        latest.current.onChanged();
      }
      const { title, hasImage } = build;
      setView((v) => (v.title === title && v.hasImage === hasImage ? v : { title, hasImage }));
    },
    [mount],
  );

  const showWhenQuiet = useCallback(
    (build: PreviewBuild) => {
      if (held.current) clearTimeout(held.current.timer);
      held.current = null;
      const attempt = () => {
        const wait = latest.current.store.editedAt() + QUIET_MS - performance.now();
        if (wait > 0) {
          held.current = { build, timer: setTimeout(attempt, wait) };
          return;
        }
        held.current = null;
        show(build);
      };
      attempt();
    },
    [show],
  );

  const compiler = useCallback((): PreviewCompiler => {
    compilerRef.current ??= createPreviewCompiler((): PreviewInput => {
      const a = latest.current;
      return {
        text: a.draftId ? (a.store.liveText(a.draftId) ?? a.draftText) : '',
        theme: a.theme,
        images: a.images,
        scale: a.scale,
        linkFootnotes: a.linkFootnotes,
        keepTitle: a.pasteView,
      };
    }, showWhenQuiet);
    return compilerRef.current;
  }, [showWhenQuiet]);

  const { pasteView } = input;
  const bodyRef = useCallback<RefCallback<HTMLDivElement>>(
    (el) => {
      if (!el) {
        target.current = null;
        return;
      }
      // The first frame (and a switch of view) shows the article at once.
      const kept = held.current?.build ?? lastBuild.current;
      if (held.current) clearTimeout(held.current.timer);
      held.current = null;
      const build = kept && kept.keepTitle === pasteView ? kept : compiler().buildNow();
      mount(el, build);
      show(build);
    },
    [pasteView, compiler, mount, show],
  );

  useEffect(() => {
    const c = compiler();
    const cancel = afterNextFrame(() => c.start(), WORKER_START_FALLBACK_MS);
    return () => {
      cancel();
      c.dispose();
      compilerRef.current = null;
      if (held.current) clearTimeout(held.current.timer);
      held.current = null;
    };
  }, [compiler]);

  // Every edit of the shown draft, after the frame that shows it in the editor.
  // Compiling waits for the same pause: a held key does not keep the second
  // core busy with compiles whose results it would not show.
  const { store } = input;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const requestWhenQuiet = () => {
      clearTimeout(timer);
      const wait = store.editedAt() + COMPILE_QUIET_MS - performance.now();
      if (wait > 0) timer = setTimeout(requestWhenQuiet, wait);
      else compiler().request();
    };
    const off = store.subscribeEdits((id) => {
      if (id === latest.current.draftId) requestWhenQuiet();
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, [store, compiler]);

  // Anything else the article depends on.
  const { draftId, draftText, theme, images, scale, linkFootnotes } = input;
  useEffect(() => {
    compiler().request();
  }, [compiler, draftId, draftText, theme, images, scale, linkFootnotes, pasteView]);

  return { view, bodyRef };
}
