// Errors answered by the WeChat API, with the texts the author reads.

const FRIENDLY: Record<number, string> = {
  [-1]: '微信服务端繁忙，稍后重试',
  40001: 'AppSecret 不对，或这个 AppID 不是公众号的',
  40007: '素材 media_id 不合法',
  40013: 'AppID 不合法',
  40164: '出口 IP 不在白名单里 —— 白名单是强制的，必须把下面这个 IP 填进控制台',
  41001: '缺少 access_token',
  42001: 'access_token 已过期，重试一次即可',
  45009: '接口调用超过频率限制，等一会儿再试',
  48001: '微信说这个号没有该接口权限。下面是它的原话，拿这段去搜或问客服比我的猜测靠谱',
  53400: '草稿内容不合法：标题、正文或封面为空',
  53401: '草稿内容含敏感信息，被微信拦下',
  53404: '账号已被限制发布能力',
};

const BLOCKED_IP_RE = /invalid ip ([\d.]+)/i;

export function friendlyText(errcode: number): string {
  return FRIENDLY[errcode] ?? '微信返回了一个错误';
}

/** The IPv4 address WeChat names in an allow-list refusal, or null. */
export function blockedIpOf(raw: string): string | null {
  const m = BLOCKED_IP_RE.exec(raw);
  return m && /\d/.test(m[1]) ? m[1] : null;
}

export class WechatError extends Error {
  readonly errcode: number;
  readonly raw: string;
  readonly blockedIp: string | null;

  constructor(errcode: number, raw: string) {
    const blockedIp = blockedIpOf(raw);
    let first = friendlyText(errcode);
    if (errcode === 40164 && blockedIp) first += '：' + blockedIp;
    super(first + '\n' + '[errcode ' + errcode + '] ' + raw);
    this.name = 'WechatError';
    this.errcode = errcode;
    this.raw = raw;
    this.blockedIp = blockedIp;
  }
}

export function isWechatError(err: unknown, code?: number): err is WechatError {
  return err instanceof WechatError && (code === undefined || err.errcode === code);
}

/** Error text with any access token cut out: messages may quote the request address. */
export function redactToken(text: string): string {
  return text.replace(/(access_token=)[^&\s"'#]*/gi, '$1***');
}

export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return '';
}
