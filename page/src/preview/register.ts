// Plugs the preview, the typesetting popover, the copy action and the long
// image into the frame.
import { registerFeatures } from '../shell/features';
import { copyArticle } from './copyArticle';
import { exportLongImage } from './exportLongImage';
import { Preview } from './Preview';
import { Typesetting } from './Typesetting';

registerFeatures({ Preview, Typesetting, copyArticle, exportImage: exportLongImage });
