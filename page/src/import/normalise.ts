// What the author pasted into the import field, as a web address or nothing.

function webUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The normalised http(s) address for `text`, or null when it is not a web address. */
export function normaliseWebUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const direct = webUrl(trimmed);
  if (direct) {
    if (direct.protocol === 'http:' || direct.protocol === 'https:') {
      return direct.hostname.includes('.') ? direct.href : null;
    }
    // mailto:, javascript: and the like; "example.com:8080/x" parses with a dotted "scheme".
    if (!direct.protocol.slice(0, -1).includes('.')) return null;
  }
  const guessed = webUrl('https://' + trimmed);
  if (guessed && guessed.hostname.includes('.')) return guessed.href;
  return null;
}
