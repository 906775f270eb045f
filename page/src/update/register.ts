// Plugs the updater into the frame: toolbar pill, update dialog, About section
// and the silent check after the first render.
import { registerFeatures } from '../shell/features';
import { AboutSection } from './AboutSection';
import { updates } from './host';
import { UpdateDialog } from './UpdateDialog';
import './update.css';

const shown = new Set(['available', 'downloading', 'ready']);

registerFeatures({
  UpdateDialog,
  AboutSection,
  update: {
    subscribe: (fn) => updates.subscribe(fn),
    available: () => shown.has(updates.getState().phase),
  },
  afterFirstRender: () => updates.autoCheck(),
});
