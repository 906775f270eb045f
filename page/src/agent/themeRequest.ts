// The theme request: write GUIDE.md into the themes folder and answer the
// text that seeds the agent panel's composer.
import { invoke } from '../platform/bridge';
import { buildGuide, themeRequestText } from '../themes/guide';

export async function writeThemeGuide(): Promise<string> {
  const paths = await invoke<{ dir: string; guide: string }>('themes_guide_write', { text: buildGuide() });
  return themeRequestText(paths);
}
