import { describe, expect, it } from 'vitest';

import { successMessage } from './copyArticle';
import { exportedMessage } from './exportLongImage';

describe('what the status line says after copy and long image', () => {
  it.each([
    [0, 0, '已复制，去公众号 Ctrl+V 粘贴'],
    [2, 0, '已复制，去公众号 Ctrl+V 粘贴（2 张外链图没抓到，仍是外链）'],
    [1, 1, '已复制，去公众号 Ctrl+V 粘贴（1 张外链图超过 12 MB，没有抓取，仍是外链）'],
    [3, 1, '已复制，去公众号 Ctrl+V 粘贴（3 张外链图没抓到，其中 1 张超过 12 MB，仍是外链）'],
  ])('copy with %i failed, %i over the cap', (failed, tooLarge, text) => {
    expect(successMessage(failed, tooLarge)).toBe(text);
  });

  it.each([
    [[], '长图已导出'],
    [['外链'], '长图已导出，但有 1 张图片加载不了（外链），图中已注明'],
    [['图片', '甲'], '长图已导出，但有 2 张图片加载不了（甲），图中已注明'],
    [['一', '二', '三', '四'], '长图已导出，但有 4 张图片加载不了（一、二、三…），图中已注明'],
  ])('long image with %j missing', (missing, text) => {
    expect(exportedMessage(missing)).toBe(text);
  });
});
