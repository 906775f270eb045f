import type { Rule } from './types';
import { escapeHtml } from './css';
import { dataLine } from './flow';

export const quoteRules: Record<string, Rule> = {
  blockquote_open(tokens, idx, env) {
    const t = tokens[idx];
    const S = env.styles;
    const theme = env.theme;
    if (t.meta?.tip) {
      env.flow.quotes.push({ tip: true, style: 'bar' });
      const title: string | undefined = t.meta.title;
      return (
        (env.markers ? '<blockquote data-tip' : '<blockquote') +
        dataLine(t, env) +
        ' style="' +
        S.callout +
        '">' +
        (title ? '<span style="' + S.calloutTitle + '">' + escapeHtml(title) + '</span>' : '')
      );
    }
    const style = theme.quote.style ?? 'bar';
    env.flow.quotes.push({ tip: false, style, fontSize: S.quoteFontSize });
    let out = '<blockquote' + dataLine(t, env) + ' style="' + S.quote + '">';
    const marks = theme.quote.markGlyph ?? (style === 'bracket' ? '「」' : '“');
    if (style === 'bracket') {
      out += '<span style="' + S.bracketOpen + '">' + escapeHtml(Array.from(marks)[0] ?? '') + '</span>';
    } else if (theme.quote.bigMark === true) {
      out += '<span style="' + S.bigMark + '">' + escapeHtml(Array.from(marks)[0] ?? '') + '</span>';
    }
    return out;
  },
  blockquote_close(_tokens, _idx, env) {
    const quote = env.flow.quotes.pop();
    if (quote && !quote.tip && quote.style === 'bracket') {
      const marks = Array.from(env.theme.quote.markGlyph ?? '「」');
      return (
        '<span style="' +
        env.styles.bracketClose +
        '">' +
        escapeHtml(marks[marks.length - 1] ?? '') +
        '</span></blockquote>'
      );
    }
    return '</blockquote>';
  },
};
