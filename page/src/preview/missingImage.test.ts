import { describe, expect, it } from 'vitest';

import { missingName } from './missingImage';

describe('the name of a missing picture', () => {
  it.each([
    ['封面', 'https://a.example/c.png', '「封面」（https://a.example/c.png）'],
    ['  ', 'https://a.example/c.png', 'https://a.example/c.png'],
    ['封面', '', '「封面」'],
  ])('alt %j from %j reads %j', (alt, source, name) => {
    expect(missingName(alt, source)).toBe(name);
  });
});
