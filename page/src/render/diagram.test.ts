import { describe, expect, it } from 'vitest';

import { compile } from './compiler';
import { diagramKey, encodeDiagram, takeDiagramsWanted } from './diagram';
import { builtinTheme } from '../themes';

const SOURCE = 'graph TD\n  A --> B\n';
const DRAFT = '# 图\n\n```mermaid\n' + SOURCE + '```\n\n正文 $x^2$。\n';

describe('diagrams', () => {
  it('shows a diagram without a picture as its source and asks for it once', () => {
    takeDiagramsWanted();
    const html = compile(DRAFT).body;
    expect(html).toContain('graph TD');
    expect(html).not.toContain('<img');
    expect(takeDiagramsWanted()).toEqual([SOURCE]);
    expect(takeDiagramsWanted()).toEqual([]);
  });

  it.each([
    ['light', 'classic'],
    ['dark', 'midnight'],
  ] as const)('takes the %s picture the caller drew, at its shown width', (tone, themeId) => {
    const images = {
      [diagramKey(SOURCE, tone)]: encodeDiagram({ src: 'data:image/png;base64,UE5H', width: 300.4, height: 120 }),
    };
    const html = compile(DRAFT, builtinTheme(themeId), images).body;
    expect(html).toMatch(
      /<section data-line="2" style="[^"]*text-align:center"><img src="data:image\/png;base64,UE5H" alt="图表" width="300"/,
    );
    expect(html).not.toContain('graph TD');
  });

  it('shows Mermaid’s message under the source in the preview only', () => {
    const images = { [diagramKey(SOURCE, 'light')]: encodeDiagram({ error: 'Parse error on line 2' }) };
    const shown = compile(DRAFT, undefined, images).body;
    expect(shown).toContain('graph TD');
    expect(shown).toContain('图表有误：Parse error on line 2');
    const copied = compile(DRAFT, undefined, images, null, { previewMarkers: false }).body;
    expect(copied).toContain('graph TD');
    expect(copied).not.toMatch(/图表有误|data-diagram-error/);
  });
});
