// Plugs the updater into the frame: toolbar pill, update dialog, About section
// and the silent check after the first render.
import { registerFeatures } from '../frame/features';
import { updates } from './host';
import { lazyPart } from '../frame/lazyPart';
import './update.css';

const shown = new Set(['available', 'downloading', 'ready']);

registerFeatures({
  UpdateDialog: lazyPart(async () => (await import('./UpdateDialog')).UpdateDialog),
  AboutSection: lazyPart(async () => (await import('./AboutSection')).AboutSection),
  update: {
    subscribe: (fn) => updates.subscribe(fn),
    available: () => shown.has(updates.getState().phase),
  },
  afterFirstRender: () => {
    // Known before the dialog opens, so it never shows a placeholder first.
    void updates.appVersion();
    updates.autoCheck();
  },
});
