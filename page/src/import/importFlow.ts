// The page shell's import handler: fetch the page, store its images, create
// the draft and open it.
import * as appConfig from '../platform/appConfig';
import { endpoints } from '../platform/endpoints';
import { showStatus } from '../platform/status';
import type { WorkspaceState, WorkspaceStore } from '../workspace/types';
import { importedMessage, importWebPage } from './importWebPage';

import { READER_KEY_SETTING } from './settings';

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export interface ImportRequest {
  address: string;
  folder: string;
  withImages: boolean;
  onProgress(done: number, total: number): void;
  signal?: AbortSignal;
}

/** Imports the page as a new draft in `folder`, opens it and reports in the status line. */
export async function importAsDraft(
  store: WorkspaceStore,
  state: WorkspaceState,
  request: ImportRequest,
): Promise<void> {
  const ends = await endpoints();
  const result = await importWebPage(
    request.address,
    {
      withImages: request.withImages,
      addImage: (name, dataUri) => store.addImage(name, dataUri),
      taken: new Set(Object.keys(state.images).map(baseName)),
      onProgress: request.onProgress,
      signal: request.signal,
    },
    {
      readerUrl: ends.readerUrl,
      wechatArticleHost: ends.wechatArticleHost,
      readerKey: (appConfig.get(READER_KEY_SETTING) ?? '').trim(),
    },
  );
  const draft = await store.newDraft(result.title || '网页导入', result.markdown, request.folder);
  if (!draft) throw new Error('没有打开的工作区');
  store.setPrefs({ activeId: draft.id });
  showStatus(importedMessage(draft.name, result.saved, result.missed));
}
