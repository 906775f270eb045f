import { describe, expect, it } from 'vitest';

import { addressProblem, normaliseWebUrl } from './normalise';

describe('normaliseWebUrl', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['  http://Example.COM  ', 'http://example.com/'],
    ['example.com/post/1', 'https://example.com/post/1'],
    ['mp.weixin.qq.com/s/abc', 'https://mp.weixin.qq.com/s/abc'],
    ['example.com:8080/x', 'https://example.com:8080/x'],
    ['127.0.0.1:3000/s/a', 'https://127.0.0.1:3000/s/a'],
    ['https://例子.中国/页', 'https://xn--fsqu00a.xn--fiqs8s/%E9%A1%B5'],
  ])('accepts %j as %j', (input, expected) => {
    expect(normaliseWebUrl(input)).toBe(expected);
  });

  it.each([
    [''],
    ['   '],
    ['mailto:someone@example.com'],
    ['javascript:alert(1)'],
    ['word'],
    ['http://localhost/page'],
    ['https://intranet'],
    ['ftp://example.com/file'],
    ['file:///etc/passwd'],
    ['data:text/html,hi'],
    ['localhost:8080'],
    ['hello world.com'],
  ])('refuses %j', (input) => {
    expect(normaliseWebUrl(input)).toBeNull();
  });
});

describe('addressProblem', () => {
  const WRONG_KIND = '只能导入网页：地址要以 http:// 或 https:// 开头';
  const SPACES = '地址里不能有空格，看看是不是多粘了别的文字';
  const NOT_ADDRESS = '这不像网页地址：要有完整的域名，比如 https://mp.weixin.qq.com/s/…';
  it.each([
    ['', ''],
    ['mp.weixin.qq.com/s/abc', ''],
    ['ftp://example.com/file', WRONG_KIND],
    ['mailto:someone@example.com', WRONG_KIND],
    ['javascript:alert(1)', WRONG_KIND],
    ['hello world.com', SPACES],
    ['word', NOT_ADDRESS],
    ['localhost:8080', NOT_ADDRESS],
    ['http://localhost/page', NOT_ADDRESS],
  ])('%j: %j', (input, reason) => {
    expect(addressProblem(input)).toBe(reason);
  });
});
