import { describe, expect, it } from 'vitest';
import { JsonSyntaxError, parseExact, stringifyExact } from './exactJson';

describe('integers', () => {
  it.each([
    ['9007199254740991', 9007199254740991],
    ['-9007199254740991', -9007199254740991],
    ['9007199254740992', 9007199254740992n],
    ['9007199254740993', 9007199254740993n],
    ['9223372036854775807', 9223372036854775807n],
    ['-9223372036854775808', -9223372036854775808n],
    ['0', 0],
    ['255', 255],
  ])('%s is read exactly', (text, expected) => {
    expect(parseExact(text)).toBe(expected);
  });

  it('writes every integer back digit for digit', () => {
    const text =
      '{"volume":9223372036854775807,"timeout":-9223372036854775808,"send":9007199254740993,"receive":7,"on_end_send":-1}';
    expect(stringifyExact(parseExact(text))).toBe(text);
  });

  it('keeps fractions and exponents as plain numbers', () => {
    expect(parseExact('[1.5,-2e3,1E-2,0.1]')).toEqual([1.5, -2000, 0.01, 0.1]);
  });
});

describe('strings', () => {
  it.each([
    ['every short escape', String.raw`"\" \\ \/ \b \f \n \r \t"`, '" \\ / \b \f \n \r \t'],
    ['unicode escapes', String.raw`"\u0041\u00e9\u001f"`, 'Aé\u001f'],
    ['a surrogate pair written as two escapes', String.raw`"\ud83c\udfac"`, '🎬'],
    ['non-ASCII written as itself', '"Ä ß 日本 🎬"', 'Ä ß 日本 🎬'],
    ['an empty string', '""', ''],
  ])('reads %s', (_name, text, expected) => {
    expect(parseExact(text)).toBe(expected);
  });

  it.each([
    ['quotes and backslashes', 'videos\\"clip\\".mp4'],
    ['control characters', '\u0000\u0001\b\t\n\f\r\u001f\u007f'],
    ['non-ASCII', 'Bühne — 日本 🎬'],
    ['line and paragraph separators', '\u2028\u2029'],
    ['script injection', '</script><script>alert("x")</script>'],
    ['text that looks like JSON', '","id":"evil","x":{"'],
    ['JavaScript template syntax', '${alert(1)}`'],
  ])('round-trips %s', (_name, value) => {
    const written = stringifyExact({ id: value });
    expect(parseExact(written)).toEqual({ id: value });
    expect(JSON.parse(written)).toEqual({ id: value });
  });
});

describe('objects', () => {
  it('keeps a "__proto__" member as a plain member instead of changing the prototype', () => {
    const value = parseExact('{"__proto__":{"polluted":true},"id":"a"}') as Record<string, unknown>;
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value)).toEqual(['__proto__', 'id']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(stringifyExact(value)).toBe('{"__proto__":{"polluted":true},"id":"a"}');
  });

  it('reads nested values with white space between tokens', () => {
    expect(parseExact(' { "a" : [ 1 , { "b" : null } , true , false ] }\n')).toEqual({
      a: [1, { b: null }, true, false],
    });
  });

  it('leaves out members whose value is undefined, as a removed optional member', () => {
    expect(stringifyExact({ type: 'video', next: undefined, serial_triggers: [] })).toBe(
      '{"type":"video","serial_triggers":[]}',
    );
  });

  it('refuses values that JSON cannot hold', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => stringifyExact(cyclic)).toThrow(TypeError);
    expect(() => stringifyExact({ volume: Number.NaN })).toThrow(TypeError);
    expect(() => stringifyExact(undefined)).toThrow(TypeError);
  });
});

describe('syntax errors', () => {
  it.each([
    ['', 0, 'unexpected end of text'],
    ['{"a":1,}', 7, 'expected a member name'],
    ['[1 2]', 3, 'expected "," or "]"'],
    ['"abc', 0, 'unterminated string'],
    ['"a\nb"', 2, 'control character'],
    [String.raw`"\x"`, 1, 'invalid escape'],
    [String.raw`"\u12G4"`, 1, 'four hexadecimal digits'],
    ['01', 1, 'unexpected text after the value'],
    ['-', 0, 'invalid number'],
    ['nul', 0, 'expected a value'],
    ['{} {}', 3, 'unexpected text after the value'],
  ])('%j fails at offset %i with "%s"', (text, offset, description) => {
    let caught: unknown;
    try {
      parseExact(text);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(JsonSyntaxError);
    expect((caught as JsonSyntaxError).offset).toBe(offset);
    expect((caught as JsonSyntaxError).message).toContain(description);
  });

  it('caps the nesting depth instead of exhausting the stack', () => {
    expect(() => parseExact('['.repeat(100_000))).toThrow(/nesting deeper than/);
    expect(parseExact('['.repeat(200) + ']'.repeat(200))).toBeInstanceOf(Array);
  });
});
