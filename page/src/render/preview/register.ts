// Plugs the preview, the typesetting popover and the copy action into the frame.
import { registerFeatures } from '../../shell/features';
import { copyArticle } from '../copyArticle';
import { Preview } from './Preview';
import { Typesetting } from './Typesetting';

registerFeatures({ Preview, Typesetting, copyArticle });
