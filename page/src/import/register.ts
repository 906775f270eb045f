// Plugs the web-import dialog into the frame (the sidebar's import button).
// The dialog comes with the start-up script so it opens in the click's own
// frame; the import behind it is fetched with the other deferred parts.
import { registerFeatures } from '../frame/features';
import { registerPreload } from '../frame/lazyPart';
import { ImportDialog, loadImportFlow } from './ImportDialog';

registerFeatures({ ImportDialog });
registerPreload(loadImportFlow);
