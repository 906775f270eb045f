// The live preview pane: the compiled article framed like a published WeChat
// article, in a phone (or a desktop window when the pane is wide).
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefCallback,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';

import type { PreviewSlotProps } from '../frame/features';
import { densityPreset } from '../themes';
import { currentTheme } from '../themes/customThemes';
import { buildImageMap } from '../render/index';
import { addressMap, remoteUrlOf } from '../common/imageAddress';
import { REMOTE_MISSING_TEXT, missingName, replaceWithNote } from './missingImage';
import articleCss from './article.css?inline';
import { STACKED_QUERY, articleVars, bylineDate, frameMode, type FrameMode } from './articleVars';
import { useFrameShadow } from './frameShadow';
import { useAutoSelectNewThemes, useCustomThemeList } from './useCustomThemes';
import { QUIET_MS, usePreviewArticle } from './usePreviewArticle';
import { useScrollFollower } from './useScrollFollower';
import './preview.css';

type Mode = FrameMode;

const FOOTER_ACTIONS = ['分享', '收藏', '在看', '点赞'];

/** A remote picture the host would not or could not fetch shows the missing-image note. */
function useMissingRemoteNotes(shadow: ShadowRoot | null): void {
  useEffect(() => {
    if (!shadow) return;
    const noteFor = (img: HTMLImageElement) => {
      const url = remoteUrlOf(img.getAttribute('src') ?? '');
      if (url !== null) replaceWithNote(img, missingName(img.alt, url), REMOTE_MISSING_TEXT);
    };
    const onError = (event: Event) => {
      if (event.target instanceof HTMLImageElement) noteFor(event.target);
    };
    // Load errors do not bubble; the capture phase still passes the root.
    shadow.addEventListener('error', onError, true);
    // A refusal can come back before this listener was in place.
    for (const img of shadow.querySelectorAll('img')) if (img.complete && img.naturalWidth === 0) noteFor(img);
    return () => shadow.removeEventListener('error', onError, true);
  }, [shadow]);
}

// The frame re-renders for its own reasons (the saving mark, dialogs); the
// preview only when what it shows changed.
export const Preview = memo(function Preview(props: PreviewSlotProps) {
  const { store, state, draft, scrollSync, resizeKey } = props;
  const { prefs } = state;
  const customs = useCustomThemeList();
  useAutoSelectNewThemes(customs, (id) => store.setPrefs({ themeId: id }));

  const theme = currentTheme(prefs.themeId, customs.themes);
  const density = densityPreset(prefs.densityId);
  // Workspace images by address: the host serves them from disk.
  const images = useMemo(() => buildImageMap(addressMap(state.images)), [state.images]);
  // "公众号视图": the article as it will be pasted (lists with native markers,
  // the title as its first heading); preview markers stay for scroll sync.
  const [pasteView, setPasteView] = useState(false);
  const [date] = useState(() => bylineDate(new Date()));

  // Theme colours for the frame, on the root while this preview shows them.
  useEffect(() => {
    const root = document.documentElement;
    const vars = articleVars(theme);
    for (const [name, value] of Object.entries(vars)) root.style.setProperty(name, value);
    return () => {
      for (const name of Object.keys(vars)) root.style.removeProperty(name);
    };
  }, [theme]);

  const paneRef = useRef<HTMLElement>(null);
  const [mode, setMode] = useState<Mode>('phone');
  useLayoutEffect(() => {
    const pane = paneRef.current;
    if (!pane) return;
    const stacked = window.matchMedia(STACKED_QUERY);
    const measure = () => {
      const box = pane.getBoundingClientRect();
      setMode(frameMode(box.width, box.height, stacked.matches));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(pane);
    // WebKitGTK does not always report a pane that only got lower with the window.
    window.addEventListener('resize', measure);
    stacked.addEventListener('change', measure);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', measure);
      stacked.removeEventListener('change', measure);
    };
  }, [resizeKey]);

  // The article lives in a shadow root, so its own <style> blocks style the
  // article only and never the application's controls.
  const [shadow, setShadow] = useState<ShadowRoot | null>(null);
  const hostRef = useCallback<RefCallback<HTMLDivElement>>((el) => {
    setShadow(el ? (el.shadowRoot ?? el.attachShadow({ mode: 'open' })) : null);
  }, []);

  useMissingRemoteNotes(shadow);

  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLElement>(null);
  // Following the editor waits, like the article itself, for a pause in typing.
  const holdFollow = useCallback(() => store.editedAt() + QUIET_MS - performance.now(), [store]);
  const dropAnchors = useScrollFollower(scrollRef, contentRef, scrollSync, shadow, mode, holdFollow);
  const { view: article, bodyRef } = usePreviewArticle({
    store,
    draftId: draft?.id ?? null,
    draftText: draft?.content ?? '',
    theme,
    images,
    scale: density.scale,
    linkFootnotes: prefs.linkFootnotes,
    pasteView,
    onChanged: dropAnchors,
  });
  const title = article.title;
  const stageRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const shadowRef = useRef<HTMLCanvasElement>(null);
  useFrameShadow(stageRef, frameRef, shadowRef, mode === 'plain' ? null : mode);

  const articleEl = (
    <article className={`art is-${mode}`} ref={contentRef}>
      <header className="art-head" hidden={pasteView}>
        <h1 className="art-title">{title || '未命名文章'}</h1>
        <div className="art-meta">
          <span className="art-author">PellEditor</span>
          <span className="art-date">{date}</span>
        </div>
      </header>
      <div className="art-body" ref={bodyRef} />
      <footer className="art-foot">
        {FOOTER_ACTIONS.map((label) => (
          <button key={label} type="button" tabIndex={-1} className="art-foot-btn">
            {label}
          </button>
        ))}
      </footer>
    </article>
  );
  const articleHost = <div className="art-host" ref={hostRef} />;

  return (
    <section className="preview-pane" ref={paneRef} aria-label="预览">
      <div className="preview-head">
        <div className="preview-crumbs" title="在顶栏的「排版」里更换">
          <span className="crumb">{theme.name}</span>
          <span className="crumb crumb-last">{density.name}</span>
        </div>
        <div className="preview-tags">
          {article.hasImage && (
            <span className="preview-warn" title="含图片 · 建议公众号内单独上传">
              含图片 · 建议公众号内单独上传
            </span>
          )}
          <button
            type="button"
            role="switch"
            aria-checked={pasteView}
            className="preview-switch"
            title="按粘贴到公众号后的样子显示"
            onClick={() => setPasteView((v) => !v)}
          >
            公众号视图
          </button>
          {mode !== 'plain' && (
            <span
              className="preview-mode"
              data-mode={mode}
              title={mode === 'desktop' ? '面板收窄会切回手机版式' : '面板加宽会切到桌面版式'}
            >
              {mode === 'desktop' ? '桌面版式' : '手机版式'}
            </span>
          )}
        </div>
      </div>
      <div className={`preview-stage is-${mode}`} ref={stageRef}>
        {mode !== 'plain' && <canvas className="frame-shadow" ref={shadowRef} aria-hidden="true" />}
        {mode === 'phone' ? (
          <PhoneFrame frameRef={frameRef} scrollRef={scrollRef}>
            {articleHost}
          </PhoneFrame>
        ) : mode === 'desktop' ? (
          <DesktopFrame frameRef={frameRef} scrollRef={scrollRef} themeName={theme.name}>
            {articleHost}
          </DesktopFrame>
        ) : (
          <div className="bare" data-frame="plain">
            <div className="art-scroll" ref={scrollRef}>
              {articleHost}
            </div>
          </div>
        )}
      </div>
      {shadow &&
        createPortal(
          <>
            <style>{articleCss}</style>
            {articleEl}
          </>,
          shadow,
        )}
    </section>
  );
});

interface FrameProps {
  frameRef: RefObject<HTMLDivElement | null>;
  scrollRef: RefObject<HTMLDivElement | null>;
  children: ReactNode;
}

function PhoneFrame(props: FrameProps) {
  return (
    <div className="phone" data-frame="phone" ref={props.frameRef}>
      <span className="phone-key phone-key-action" aria-hidden="true" />
      <span className="phone-key phone-key-up" aria-hidden="true" />
      <span className="phone-key phone-key-down" aria-hidden="true" />
      <span className="phone-key phone-key-power" aria-hidden="true" />
      <div className="phone-screen">
        <div className="phone-zoom">
          <div className="phone-status" aria-hidden="true">
            <span className="phone-time">9:41</span>
            <span className="phone-island" />
            <span className="phone-signal">
              <i />
              <i />
              <i />
              <b />
            </span>
          </div>
          <div className="art-scroll" ref={props.scrollRef}>
            {props.children}
          </div>
          <div className="phone-home-bar" aria-hidden="true">
            <span className="phone-home" />
          </div>
        </div>
      </div>
    </div>
  );
}

function DesktopFrame(props: FrameProps & { themeName: string }) {
  return (
    <div className="desk" data-frame="desktop" ref={props.frameRef}>
      <div className="desk-bar">
        <span className="desk-dot" style={{ background: '#ff5f56' }} />
        <span className="desk-dot" style={{ background: '#ffbd2e' }} />
        <span className="desk-dot" style={{ background: '#27c93f' }} />
        <span className="desk-title">文章预览 · {props.themeName}</span>
      </div>
      <div className="art-scroll" ref={props.scrollRef}>
        {props.children}
      </div>
    </div>
  );
}
