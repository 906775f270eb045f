// Plugs the web-import dialog into the frame (the sidebar's import button).
import { registerFeatures } from '../shell/features';
import { lazyPart } from '../shell/lazyPart';

registerFeatures({ ImportDialog: lazyPart(async () => (await import('./ImportDialog')).ImportDialog) });
