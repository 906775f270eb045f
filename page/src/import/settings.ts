// The import's settings, apart from the import itself: the dialog reads them
// before the import's code has loaded.
import * as appConfig from '../platform/appConfig';

export const WITH_IMAGES_KEY = 'reader-with-images';
export const READER_KEY_SETTING = 'reader-key';

/** "reader-with-images": anything but "off" means on. */
export function withImagesSetting(): boolean {
  return appConfig.get(WITH_IMAGES_KEY) !== 'off';
}

export function setWithImagesSetting(on: boolean): void {
  appConfig.set(WITH_IMAGES_KEY, on ? 'on' : 'off');
}
