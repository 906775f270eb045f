// page/src/render/index.ts — the rendering core's one entry point. The page
// and Node scripts import `compile` and its helpers from here; nothing in
// this module touches React or the DOM.
export { compile, escapeHtml } from './compiler';
export type { CompileOptions, ImageMap, RenderedArticle, RenderEnv, FlowState } from './compiler';
export { stripPreviewMarkers, articleTitle, removeTitle } from './html';
export { loadHighlighter, highlighterReady } from './highlight';
export { buildImageMap } from './images';
export { compileWithImageData } from './articleImages';
export {
  linkToFootnotes,
  prepareSource,
  scanImageRefs,
  lineRefersImage,
  baseName,
  isRemote,
  WECHAT_ARTICLE_HOST,
} from './source';
export { createParser } from './parser';
