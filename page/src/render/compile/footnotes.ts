import type { Rule } from './types';

export const footnoteRules: Record<string, Rule> = {
  footnote_ref: (tokens, idx, env) =>
    '<sup style="' + env.styles.footRef + '">[' + (tokens[idx].meta.id + 1) + ']</sup>',
  footnote_block_open: (_tokens, _idx, env) => env.styles.tags.footBlock,
  footnote_block_close: () => '</section>',
  footnote_open(tokens, idx, env) {
    env.footnote = true;
    return (
      '<p style="' +
      env.styles.footP +
      '"><span style="' +
      env.styles.footNum +
      '">[' +
      (tokens[idx].meta.id + 1) +
      ']</span> '
    );
  },
  footnote_close(_tokens, _idx, env) {
    env.footnote = false;
    return '</p>';
  },
  footnote_anchor: () => '',
};
