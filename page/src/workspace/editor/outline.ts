// Outline entries: lines of one to four "#", white space, then a title.

export interface OutlineEntry {
  level: number;
  title: string;
  /** 0-based line number. */
  line: number;
}

import { blankFrontMatter } from '../../render/frontMatter';

const HEADING = /^(#{1,4})\s+(.*)$/;

export function extractOutline(text: string): OutlineEntry[] {
  const out: OutlineEntry[] = [];
  // The same line breaks CodeMirror counts, so line numbers agree with the editor.
  // A YAML header's comments are no headings.
  const lines = blankFrontMatter(text).split(/\r\n|\r|\n/);
  for (let i = 0; i < lines.length; i++) {
    const m = HEADING.exec(lines[i]);
    if (!m) continue;
    const title = m[2].trim();
    if (title === '') continue;
    out.push({ level: m[1].length, title, line: i });
  }
  return out;
}
