// The preview's notice for a YAML header that cannot be read. The YAML
// library is loaded only for drafts that open with a header.
import { useEffect, useState } from 'react';

import { findFrontMatter } from '../render/frontMatter';

export function useFrontMatterNotice(text: string): string | null {
  const yaml = findFrontMatter(text)?.yaml ?? null;
  const [notice, setNotice] = useState<{ text: string; notice: string | null } | null>(null);
  useEffect(() => {
    if (yaml === null) return;
    let live = true;
    void import('../render/frontMatterData').then(
      ({ readFrontMatter, frontMatterNotice }) => {
        const read = readFrontMatter(text);
        if (live) setNotice({ text, notice: read?.error ? frontMatterNotice(read.error) : null });
      },
      (err: unknown) => console.warn('读不了文首 YAML', err),
    );
    return () => {
      live = false;
    };
    // Only the header decides the notice; its line numbers come with the text it was read from.
  }, [yaml]); // eslint-disable-line react-hooks/exhaustive-deps
  return yaml === null ? null : (notice?.notice ?? null);
}
