// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { marksAfterLocal } from './checkList';
import { localChecks } from './publish';

describe('pre-push check marks', () => {
  it.each([
    ['an empty title', { title: '' }, { title: 'fail' }],
    ['a title of 33', { title: '长'.repeat(33) }, { title: 'fail' }],
    ['an empty body', { html: '' }, { body: 'fail' }],
    ['an empty body without a cover', { html: '', hasCover: false }, { body: 'fail', cover: 'fail' }],
    ['no cover', { hasCover: false }, { cover: 'fail' }],
    ['a long author', { author: '作'.repeat(17) }, { author: 'fail' }],
    ['a body over the limit', { html: '<p>' + '字'.repeat(20001) + '</p>' }, { body: 'fail' }],
    ['nothing wrong', {}, {}],
  ])('%s fails its own items and passes the rest', (_name, change, failed) => {
    const problems = localChecks({
      title: '标题',
      html: '<p>正文</p>',
      author: '',
      hasCover: true,
      hasTarget: false,
      ...change,
    });
    expect(marksAfterLocal(problems)).toEqual({
      title: 'pass',
      body: 'pass',
      cover: 'pass',
      author: 'pass',
      wechat: 'pending',
      ...failed,
    });
  });
});
