import type { Rule } from './types';
import { escapeHtml } from './css';
import { softBreak } from './flow';
import { renderImage } from './images';

export const inlineRules: Record<string, Rule> = {
  code_inline: (tokens, idx, env) => env.styles.tags.code + escapeHtml(tokens[idx].content) + '</code>',
  strong_open: (_tokens, _idx, env) => env.styles.tags.strong,
  strong_close: () => '</strong>',
  em_open: () => '<em style="font-style: italic;">',
  em_close: () => '</em>',
  s_open: (_tokens, _idx, env) => env.styles.tags.del,
  s_close: () => '</del>',
  mark_open: (_tokens, _idx, env) => env.styles.tags.mark,
  mark_close: () => '</mark>',
  link_open: (tokens, idx, env) =>
    '<a href="' +
    escapeHtml(tokens[idx].attrGet('href') ?? '') +
    '" target="_blank" rel="noopener noreferrer" style="' +
    env.styles.link +
    '">',
  link_close: () => '</a>',
  softbreak: (tokens, idx) => softBreak(tokens, idx),
  hardbreak: () => '<br>',
  image: (tokens, idx, env) => renderImage(tokens, idx, env),
  obsidian_embed: (tokens, idx, env) => renderImage(tokens, idx, env),
};
