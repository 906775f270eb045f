// Plugs the web-import dialog into the frame (the sidebar's import button).
import { registerFeatures } from '../shell/features';
import { ImportDialog } from './ImportDialog';

registerFeatures({ ImportDialog });
