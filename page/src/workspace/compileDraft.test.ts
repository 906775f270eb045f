import { describe, expect, it } from 'vitest';

import { diagramKey, encodeDiagram, type DiagramRasteriser } from '../render/diagram';
import { resetMathForTests } from '../render/math';
import { compileOpenDraft } from './compileDraft';

const SOURCE = 'graph TD\n  A --> B\n';
const DRAFT = '---\ntitle: 文首\n---\n# 图\n\n```mermaid\n' + SOURCE + '```\n\n正文 $x^2$。\n';
const PREFS = { themeId: 'classic', densityId: 'standard', linkFootnotes: false };

describe('the open draft compiled to leave the app', () => {
  it('draws diagrams and loads MathJax before an export compiles', async () => {
    resetMathForTests();
    const asked: string[][] = [];
    const rasterise: DiagramRasteriser = async (sources, theme) => {
      asked.push([...sources]);
      return Object.fromEntries(
        sources.map((s) => [
          diagramKey(s, theme.appearance === 'dark' ? 'dark' : 'light'),
          encodeDiagram({ src: 'data:image/png;base64,UE5H', width: 200, height: 80 }),
        ]),
      );
    };
    const { article } = await compileOpenDraft(
      {
        store: { readImage: () => Promise.reject(new Error('none')) },
        state: { prefs: PREFS, images: {} },
        draft: { content: DRAFT },
      },
      { previewMarkers: false },
      rasterise,
    );
    expect(asked).toEqual([[SOURCE]]);
    expect(article.html).toContain('<img src="data:image/png;base64,UE5H" alt="图表" width="200"');
    expect(article.html).toMatch(/正文 <svg /);
    expect(article.html).not.toContain('文首');
  });
});
