import type { Token } from 'markdown-it';
import type { Rule, RenderEnv } from './types';
import { css, escapeHtml } from './css';
import { dataLine, top, isTaskList } from './flow';

export const listRules: Record<string, Rule> = {
  bullet_list_open: (tokens, idx, env) => openList(tokens, idx, env, false),
  ordered_list_open: (tokens, idx, env) => openList(tokens, idx, env, true),
  bullet_list_close(_tokens, _idx, env) {
    env.flow.lists.pop();
    return '</ul>';
  },
  ordered_list_close(_tokens, _idx, env) {
    env.flow.lists.pop();
    return '</ol>';
  },
  list_item_open(tokens, idx, env) {
    const t = tokens[idx];
    const list = top(env.flow.lists);
    if (list === undefined || !list.own) return '<li' + dataLine(t, env) + ' style="' + env.styles.li + '">';
    const theme = env.theme;
    const pill = list.ordered && theme.list.ordered === 'pill';
    const width = pill ? '2em' : list.ordered ? '1.8em' : '1.4em';
    const color = theme.list.bulletColor ?? theme.accent;
    let label: string;
    if (list.ordered) {
      list.n++;
      label = pill
        ? '<span style="display:inline-block;min-width:1.35em;text-align:center;border-radius:999px;background:' +
          color +
          ';color:' +
          (theme.body.bg ?? '#ffffff') +
          ';font-size:0.8em;font-weight:700;padding:0.1em 0;vertical-align:0.06em">' +
          list.n +
          '</span>'
        : escapeHtml(String(list.n)) + '.';
    } else {
      label = escapeHtml(theme.list.bullet ?? '•');
    }
    return (
      '<li' +
      dataLine(t, env) +
      ' style="margin:' +
      theme.listItemMargin +
      ';text-indent:-' +
      width +
      '"><span style="' +
      markerStyle(env, list.ordered, pill, width, color) +
      '">' +
      label +
      '</span>'
    );
  },
  list_item_close: () => '</li>',
};

/** Style of a drawn list marker: four variants per theme, kept in its styles. */
function markerStyle(env: RenderEnv, ordered: boolean, pill: boolean, width: string, color: string): string {
  const slot = (ordered ? 2 : 0) + (pill ? 1 : 0);
  const cache = env.styles.listMarkers;
  let style = cache[slot];
  if (style === undefined) {
    style = css([
      ['display', 'inline-block'],
      ['width', width],
      ['text-indent', '0'],
      ['color', pill ? 'inherit' : color],
      ordered && !pill && ['font-weight', '700'],
    ]);
    cache[slot] = style;
  }
  return style;
}

function openList(tokens: Token[], idx: number, env: RenderEnv, ordered: boolean): string {
  const t = tokens[idx];
  const theme = env.theme;
  const flow = env.flow;
  const task = isTaskList(tokens, idx, ordered ? 'ordered_list_close' : 'bullet_list_close');
  const own =
    !task &&
    (ordered ? theme.list.ordered !== undefined && theme.list.ordered !== 'plain' : theme.list.bullet !== undefined);
  let start = 1;
  if (ordered) {
    const n = parseInt(String(t.attrGet('start') ?? '1'), 10);
    start = Number.isFinite(n) ? n : 1;
  }
  const nested = flow.lists.length > 0 || flow.quotes.length > 0;
  flow.lists.push({ ordered, n: start - 1, task, own });
  const startAttr = ordered && !own && start !== 1 ? ' start="' + start + '"' : '';
  return (ordered ? '<ol' : '<ul') + startAttr + ' style="' + env.styles.list(task, nested, task || own) + '">';
}
