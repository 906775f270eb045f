import { describe, expect, it } from 'vitest';

import { describeNetFailure, netFailureKind } from './netError';

describe('network failures in Chinese', () => {
  // Details as libcurl, the host and the web view's JSON parser word them.
  it.each([
    ['Could not resolve host: api.weixin.qq.com', 'host'],
    ["Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server", 'refused'],
    ['Failed to connect to 10.0.0.1 port 443 after 3 ms: Connection refused', 'refused'],
    ['Failed to connect to 10.0.0.1 port 443 after 3 ms: Network is unreachable', 'offline'],
    ['Failed to connect to 10.0.0.1 port 443 after 20001 ms: Connection timed out', 'timeout'],
    ['网络请求超时：https://api.weixin.qq.com/cgi-bin/token', 'timeout'],
    ['SSL certificate problem: unable to get local issuer certificate', 'certificate'],
    ["SSL: no alternative certificate subject name matches target host name 'x'", 'certificate'],
    ['JSON Parse error: Unexpected identifier "html"', 'not-json'],
    ['回应太大，超过 64 MB：https://x', 'other'],
  ])('%s is %s', (detail, kind) => {
    expect(netFailureKind(detail)).toBe(kind);
  });

  it('says what happened first and keeps the detail after it, without the host prefix', () => {
    expect(describeNetFailure('连不上微信接口', '网络请求失败：Could not resolve host: api.weixin.qq.com')).toBe(
      '连不上微信接口：找不到服务器（域名解析失败，检查网络或代理）\n详情：Could not resolve host: api.weixin.qq.com',
    );
  });

  it('keeps a detail of unknown kind as it is, and copes with none', () => {
    expect(describeNetFailure('连不上 r.jina.ai', '回应太大，超过 64 MB：https://x')).toBe(
      '连不上 r.jina.ai：回应太大，超过 64 MB：https://x',
    );
    expect(describeNetFailure('连不上微信接口', '')).toBe('连不上微信接口');
  });
});
