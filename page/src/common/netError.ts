// Network failures in words an author understands: what happened, by kind, in
// Chinese, with the transport's own technical detail kept after it.

export type NetFailureKind = 'offline' | 'host' | 'refused' | 'timeout' | 'certificate' | 'not-json' | 'other';

const KINDS: readonly [NetFailureKind, RegExp][] = [
  ['timeout', /timed? ?out|超时/i],
  ['certificate', /certificate|SSL|TLS|peer's cert|CA cert|证书/i],
  ['host', /resolve (?:host|proxy)|Name or service not known|getaddrinfo|DNS/i],
  ['offline', /Network is unreachable|No route to host|network is down|not connected/i],
  ['refused', /Connection refused|Couldn't connect|Could not connect|Failed to connect|Connection reset|ECONNREFUSED/i],
  ['not-json', /JSON|Unexpected (?:token|identifier|end)|不是 JSON/i],
];

const WORDS: Record<Exclude<NetFailureKind, 'other'>, string> = {
  offline: '没有网络（这台电脑连不上外网）',
  host: '找不到服务器（域名解析失败，检查网络或代理）',
  refused: '服务器拒绝了连接',
  timeout: '等了太久没有回应（连接超时）',
  certificate: '安全证书校验没通过（可能被代理或网关拦截）',
  'not-json': '回应不是预期的 JSON（可能被代理或网关拦截）',
};

export function netFailureKind(detail: string): NetFailureKind {
  for (const [kind, pattern] of KINDS) if (pattern.test(detail)) return kind;
  return 'other';
}

// The host's own prefix adds nothing once the kind is said.
const HOST_PREFIX = /^网络请求失败[：:]\s*/;

/**
 * "{who}：{what happened}。详情：{detail}" — `who` names the service that
 * could not be reached ("连不上微信接口"). A detail of unknown kind is kept as it is.
 */
export function describeNetFailure(who: string, detail: string): string {
  const clean = detail.replace(HOST_PREFIX, '').trim();
  const kind = netFailureKind(clean);
  if (kind === 'other') return clean ? `${who}：${clean}` : who;
  return `${who}：${WORDS[kind]}\n详情：${clean}`;
}
