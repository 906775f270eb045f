import type { Token } from 'markdown-it';
import type { RenderEnv } from './types';

/** The scroll-sync marker of a block, unless markers are off. */
export function dataLine(t: Token, env: RenderEnv): string {
  return t.map && env.markers ? ' data-line="' + t.map[0] + '"' : '';
}

export function top<T>(stack: T[]): T | undefined {
  return stack[stack.length - 1];
}

/** Whether a list's first inline text starts with a task glyph. */
export function isTaskList(tokens: Token[], idx: number, closeType: string): boolean {
  const end = Math.min(tokens.length, idx + 8);
  for (let j = idx + 1; j < end; j++) {
    const t = tokens[j];
    if (t.type === closeType) break;
    if (t.type === 'inline' && (t.content.startsWith('☑') || t.content.startsWith('☐'))) return true;
  }
  return false;
}

function isCjk(cp: number): boolean {
  return (
    cp === 0x2014 ||
    cp === 0x2018 ||
    cp === 0x2019 ||
    cp === 0x201c ||
    cp === 0x201d ||
    cp === 0x2026 ||
    (cp >= 0x3000 && cp <= 0x303f) ||
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff00 && cp <= 0xffef)
  );
}

const hasText = (t: Token) => (t.type === 'text' || t.type === 'code_inline') && /\S/.test(t.content);

/** Chinese lines join with nothing, other lines with one space; a line starting with a colon joins tight. */
export function softBreak(tokens: Token[], idx: number): string {
  let next: number | undefined;
  for (let j = idx + 1; j < tokens.length; j++) {
    if (hasText(tokens[j])) {
      next = tokens[j].content.trimStart().codePointAt(0);
      break;
    }
  }
  if (next === 0x3a || next === 0xff1a) return '';
  if (next === undefined || !isCjk(next)) return ' ';
  for (let j = idx - 1; j >= 0; j--) {
    if (hasText(tokens[j])) {
      const s = tokens[j].content.trimEnd();
      const last = s.codePointAt(s.length - 1);
      // A trailing astral character leaves a low surrogate at the end.
      const cp = last !== undefined && last >= 0xdc00 && last <= 0xdfff ? s.codePointAt(s.length - 2) : last;
      return cp !== undefined && isCjk(cp) ? '' : ' ';
    }
  }
  return ' ';
}
