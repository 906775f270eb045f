import type { Rule, RenderEnv } from './types';
import { css, escapeHtml } from './css';
import type { Decl } from './css';
import { dataLine, top } from './flow';

function headingStyle(env: RenderEnv, tag: string, first: boolean): string {
  const key = first ? tag + '^' : tag;
  const cached = env.styles.heading[key];
  if (cached !== undefined) return cached;
  const t = env.theme;
  const h = t.heading;
  const A = t.accent;
  const decor = h.decor ?? 'none';
  const sizes = t.headingSizes as unknown as Record<string, string | undefined>;
  let decorDecls: Decl[] = [];
  switch (decor) {
    case 'accent-bar':
      if (!first)
        decorDecls = [
          ['border-top', '3px solid ' + A],
          ['padding-top', '10px'],
        ];
      break;
    case 'underline':
      decorDecls = [
        ['border-bottom', '2px solid ' + A],
        ['padding-bottom', '6px'],
      ];
      break;
    case 'rule':
      decorDecls = [
        ['border-bottom', '3px solid ' + A],
        ['padding-bottom', '8px'],
        ['display', 'inline-block'],
      ];
      break;
    case 'band':
      decorDecls = [
        ['background', t.accentSoft ?? 'rgba(217,119,87,.12)'],
        ['padding', '4px 10px'],
        ['border-radius', '6px'],
      ];
      break;
    case 'left-bar':
      decorDecls = [
        ['border-left', '4px solid ' + A],
        ['padding-left', '12px'],
      ];
      break;
    case 'boxed':
      decorDecls = [
        ['border', '2px solid ' + A],
        ['padding', '6px 14px'],
        ['border-radius', '4px'],
        ['display', 'inline-block'],
      ];
      break;
  }
  const style = css([
    ['font-family', h.font],
    ['font-weight', h.fontWeight],
    ['color', h.color],
    ['font-size', sizes[tag] ?? t.headingSizes.h3],
    ['line-height', h.lineHeight],
    ['margin-top', first ? '0' : h.marginTop],
    ['margin-bottom', h.marginBottom],
    h.letterSpacing !== undefined && ['letter-spacing', h.letterSpacing],
    (h.align === 'center' || decor === 'center-rule') && ['text-align', 'center'],
    ...decorDecls,
  ]);
  env.styles.heading[key] = style;
  return style;
}

export const blockRules: Record<string, Rule> = {
  heading_open(tokens, idx, env) {
    const t = tokens[idx];
    const theme = env.theme;
    const decor = theme.heading.decor ?? 'none';
    let out = '<' + t.tag + dataLine(t, env) + ' style="' + headingStyle(env, t.tag, idx === 0) + '">';
    if (decor === 'numbered' && t.tag === 'h2') {
      env.flow.section++;
      out +=
        (env.markers ? '<span data-decor style="color:' : '<span style="color:') +
        theme.accent +
        ';font-weight:700;margin-right:10px;letter-spacing:0.02em">' +
        String(env.flow.section).padStart(2, '0') +
        '</span>';
    } else if (decor === 'marker') {
      // data-decor: the glyph is no part of the heading's text (the article title).
      out +=
        (env.markers ? '<span data-decor style="color:' : '<span style="color:') +
        theme.accent +
        ';margin-right:8px">' +
        escapeHtml(theme.heading.markerGlyph ?? '▍') +
        '</span>';
    } else if (decor === 'center-rule') {
      out += '<span style="display:inline-block;border-bottom:2px solid ' + theme.accent + ';padding-bottom:7px">';
    }
    return out;
  },
  heading_close(tokens, idx, env) {
    return (env.theme.heading.decor === 'center-rule' ? '</span>' : '') + '</' + tokens[idx].tag + '>';
  },

  paragraph_open(tokens, idx, env) {
    if (env.footnote) return '';
    const t = tokens[idx];
    const flow = env.flow;
    const list = top(flow.lists);
    const own = list !== undefined && list.own;
    const firstInItem = idx > 0 && tokens[idx - 1].type === 'list_item_open';
    if (t.hidden) {
      if (own && firstInItem) {
        flow.inlineP++;
        return '<p style="' + env.styles.inlineP + '">';
      }
      return '';
    }
    if (flow.quotes.length > 0 || flow.lists.length > 0) {
      const quote = top(flow.quotes);
      const pull = quote !== undefined && quote.style === 'pull';
      return (
        '<p' + dataLine(t, env) + ' style="' + env.styles.nestedP(pull, own && firstInItem, own && !firstInItem) + '">'
      );
    }
    return '<p' + dataLine(t, env) + env.styles.tags.topPTail;
  },
  paragraph_close(tokens, idx, env) {
    if (env.footnote) return '';
    if (tokens[idx].hidden) {
      if (env.flow.inlineP > 0) {
        env.flow.inlineP--;
        return '</p>';
      }
      return '';
    }
    return '</p>';
  },
};

export const hrRules: Record<string, Rule> = {
  hr(_tokens, _idx, env) {
    const theme = env.theme;
    if ((theme.hr.style ?? 'line') === 'glyph') {
      return '<p style="' + env.styles.hr + '">' + escapeHtml(theme.hr.glyph ?? '❋') + '</p>';
    }
    return '<hr style="' + env.styles.hr + '" />';
  },
};
