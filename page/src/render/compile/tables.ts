import type { Rule } from './types';

export const tableRules: Record<string, Rule> = {
  table_open(_tokens, _idx, env) {
    env.flow.row = 0;
    env.flow.head = false;
    // Cells would inherit a list item's negative text-indent.
    const inList = env.flow.lists.length > 0;
    return '<table style="' + env.styles.table + (inList ? ';text-indent:0' : '') + '">';
  },
  thead_open(_tokens, _idx, env) {
    env.flow.head = true;
    return '<thead>';
  },
  thead_close(_tokens, _idx, env) {
    env.flow.head = false;
    return '</thead>';
  },
  tr_open(_tokens, _idx, env) {
    const flow = env.flow;
    if (flow.head) return '<tr>';
    flow.row++;
    return env.styles.stripe && flow.row % 2 === 0 ? '<tr style="' + env.styles.stripe + '">' : '<tr>';
  },
  th_open: (_tokens, _idx, env) => env.styles.tags.th,
  td_open: (_tokens, _idx, env) => env.styles.tags.td,
};
