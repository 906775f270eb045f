// Plugs the preview, the typesetting popover, the copy action and the long
// image into the frame.
import { registerFeatures } from '../frame/features';
import { copyArticle } from './copyArticle';
import { Preview } from './Preview';
import { Typesetting } from './Typesetting';

registerFeatures({
  Preview,
  Typesetting,
  copyArticle,
  // The long image's drawing code loads when it is first asked for.
  exportImage: async (ctx) => (await import('./exportLongImage')).exportLongImage(ctx),
});
