import { describe, expect, it, vi } from 'vitest';
import { JsonSyntaxError, parseExact, parseExactInSlices, stringifyExact } from './exactJson';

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

describe('reading in slices', () => {
  // Each text once through the one-piece reader and once paused after every value, so that every
  // place where reading can stop and resume (after a member, an element, a closed container) is
  // crossed at least once.
  const texts: [name: string, text: string][] = [
    [
      'integers at and beyond 2^53',
      '[9007199254740991,9007199254740992,-9223372036854775808,18446744073709551616,0,-0]',
    ],
    ['fractions and exponents', '[1.5,-2e3,1E-2,0.1,-1e-400,123456789012345678901234567890.5]'],
    ['every escape', String.raw`["\" \\ \/ \b \f \n \r \t","\u0041\u00e9\u001f","plain \u2028"]`],
    ['surrogates, paired and alone', String.raw`["\ud83c\udfac","\ud83c","\udfac x","🎬 Bühne 日本"]`],
    [
      'members named like Object.prototype',
      '{"__proto__":{"polluted":true},"constructor":1,"toString":"x","hasOwnProperty":null}',
    ],
    ['a repeated member name', '{"a":1,"b":2,"a":3}'],
    ['white space everywhere', ' \t\n{ "a" :\r[ 1 , { "b" : null } , [ ] , { } , true , false ] }\n '],
    ['empty containers in a row', '[[],{},[[]],{"a":{}},[{}],""]'],
    ['nesting of 256 levels', '['.repeat(255) + '[0,1]' + ']'.repeat(255)],
    [
      'a scan reply',
      JSON.stringify({
        videos: Array.from({ length: 1500 }, (_, i) => ({
          name: `clip ${i}.mp4`,
          relative_path: `videos/clip ${i}.mp4`,
        })),
        images: [{ name: 'Ä"\\.png', relative_path: 'images/Ä"\\.png' }],
      }),
    ],
  ];

  const inSlices = async (text: string) => {
    let slices = 1;
    const value = await parseExactInSlices(text, {
      sliceMs: 0,
      valuesPerLook: 1,
      nextSlice: async () => {
        slices++;
      },
    });
    return { value, slices };
  };

  it.each(texts)('%s: reads what JSON.parse reads, also when paused after every value', async (_name, text) => {
    const expected = parseExact(text);
    const { value, slices } = await inSlices(text);
    expect(value).toStrictEqual(expected);
    // Member order and BigInt digits too, which equality of values does not compare.
    expect(stringifyExact(value)).toBe(stringifyExact(expected));
    expect(slices).toBeGreaterThan(1);
    if (!/\d{16}/.test(text)) {
      expect(expected).toStrictEqual(JSON.parse(text));
      expect(Object.keys(expected as object)).toStrictEqual(Object.keys(JSON.parse(text) as object));
    }
  });

  const cut = (text: string, size: number) =>
    Array.from({ length: Math.ceil(text.length / size) || 1 }, (_, i) => text.slice(i * size, (i + 1) * size));

  // Pieces cut anywhere, tokens and escapes included: read through a window that looks 0, 5 or
  // 64 characters ahead, so that values start near a piece's end, tokens meet it and are read again
  // joined, or never meet it.
  it.each(texts)('%s: reads the same when the text comes in pieces', async (_name, text) => {
    const expected = stringifyExact(parseExact(text));
    for (const size of [1, 3, 8, 100]) {
      for (const readAhead of [0, 5, 64]) {
        const value = await parseExactInSlices(cut(text, size), {
          sliceMs: 0,
          valuesPerLook: 1,
          readAhead,
          nextSlice: async () => {},
        });
        expect(stringifyExact(value), `pieces of ${size}, ${readAhead} ahead`).toBe(expected);
      }
    }
  });

  it('never joins the pieces when every token fits in the window ahead', async () => {
    const text = JSON.stringify({
      videos: Array.from({ length: 300 }, (_, i) => ({ name: `clip ${i}.mp4`, size: i * 1e6 })),
    });
    const join = vi.spyOn(Array.prototype, 'join');
    try {
      const value = await parseExactInSlices(cut(text, 97), { readAhead: 40 });
      expect(value).toStrictEqual(JSON.parse(text));
      expect(join).not.toHaveBeenCalled();
    } finally {
      join.mockRestore();
    }
  });

  it('keeps integers beyond 2^53 that JSON.parse would round', async () => {
    const { value } = await inSlices('{"send":[9007199254740993,-9223372036854775807]}');
    expect(value).toStrictEqual({ send: [9007199254740993n, -9223372036854775807n] });
  });

  const errorOf = async (read: () => unknown) => {
    try {
      await read();
    } catch (error) {
      return error as JsonSyntaxError;
    }
    throw new Error('no error');
  };

  it.each([
    ['{"a":1,}', 7],
    ['[1,2 3]', 5],
    ['[1,2,', 5],
    ['{"a":[1,{"b":2}],"c" 3}', 21],
    ['{"a":1} x', 8],
    ['[[1],[2]', 8],
    ['["ok","bad\u0001"]', 10],
    [String.raw`[1,"\u12"]`, 4],
    ['['.repeat(257) + ']'.repeat(257), 256],
  ])('%j fails at offset %i with the error of the one-piece reader', async (text, offset) => {
    const whole = await errorOf(() => parseExact(text));
    const sliced = await errorOf(() => inSlices(text));
    expect(whole).toBeInstanceOf(JsonSyntaxError);
    expect(sliced).toBeInstanceOf(JsonSyntaxError);
    expect([sliced.offset, sliced.message]).toStrictEqual([whole.offset, whole.message]);
    expect(whole.offset).toBe(offset);
    for (const size of [1, 2, 5]) {
      for (const readAhead of [0, 3]) {
        const pieced = await errorOf(() => parseExactInSlices(cut(text, size), { readAhead }));
        expect([pieced.offset, pieced.message], `pieces of ${size}`).toStrictEqual([whole.offset, whole.message]);
      }
    }
  });

  it('reads a long list in slices of a few hundred values when every slice is over at once', async () => {
    const list = Array.from({ length: 5000 }, (_, i) => ({ name: `f${i}`, size: i }));
    let slices = 1;
    const value = await parseExactInSlices(JSON.stringify(list), {
      sliceMs: 0,
      nextSlice: async () => {
        slices++;
      },
    });
    expect(value).toStrictEqual(list);
    // A look at the clock after every 512 members and elements that hold no others: 10,000 here.
    expect(slices).toBe(Math.ceil(10_000 / 512));
  });
});
