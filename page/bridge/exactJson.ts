// JSON text ↔ values without losing integers. The document's integers are signed 64-bit, and
// JSON.parse would round any of them beyond 2^53; here such integers become BigInt and are written
// back digit for digit. Integers that a double holds exactly stay plain numbers, so everyday
// values (bytes, volumes, counts) need no special handling anywhere else in the page.

export type JsonValue = null | boolean | number | bigint | string | JsonValue[] | { [key: string]: JsonValue };

/** A syntax error with the place where reading stopped (offset counted in UTF-16 code units). */
export class JsonSyntaxError extends SyntaxError {
  readonly offset: number;
  constructor(description: string, offset: number) {
    super(`${description} at offset ${offset}`);
    this.name = 'JsonSyntaxError';
    this.offset = offset;
  }
}

// Deep enough for any document the backend sends, shallow enough that a hostile text cannot
// exhaust the call stack.
const MAX_DEPTH = 256;

const SIMPLE_ESCAPES: Record<string, string> = {
  '"': '"',
  '\\': '\\',
  '/': '/',
  b: '\b',
  f: '\f',
  n: '\n',
  r: '\r',
  t: '\t',
};

const NUMBER = /-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;
const HEX4 = /^[0-9a-fA-F]{4}$/;

class Reader {
  private pos = 0;
  constructor(private readonly text: string) {}

  document(): JsonValue {
    this.skipSpace();
    const value = this.value(0);
    this.skipSpace();
    if (this.pos < this.text.length) this.fail('unexpected text after the value');
    return value;
  }

  private fail(description: string, at = this.pos): never {
    throw new JsonSyntaxError(description, at);
  }

  private skipSpace(): void {
    const text = this.text;
    while (this.pos < text.length) {
      const c = text.charCodeAt(this.pos);
      if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) break;
      this.pos++;
    }
  }

  private value(depth: number): JsonValue {
    const c = this.text[this.pos];
    if (c === '{' || c === '[') {
      if (depth >= MAX_DEPTH) this.fail(`nesting deeper than ${MAX_DEPTH} levels`);
      return c === '{' ? this.object(depth + 1) : this.array(depth + 1);
    }
    if (c === '"') return this.string();
    if (c === '-' || (c !== undefined && c >= '0' && c <= '9')) return this.number();
    if (this.text.startsWith('true', this.pos)) return this.literal(4, true);
    if (this.text.startsWith('false', this.pos)) return this.literal(5, false);
    if (this.text.startsWith('null', this.pos)) return this.literal(4, null);
    return this.fail(c === undefined ? 'unexpected end of text, expected a value' : 'expected a value');
  }

  private literal<T>(length: number, value: T): T {
    this.pos += length;
    return value;
  }

  private object(depth: number): { [key: string]: JsonValue } {
    const result: { [key: string]: JsonValue } = {};
    this.pos++;
    this.skipSpace();
    if (this.text[this.pos] === '}') {
      this.pos++;
      return result;
    }
    for (;;) {
      if (this.text[this.pos] !== '"') this.fail('expected a member name in double quotes');
      const key = this.string();
      this.skipSpace();
      if (this.text[this.pos] !== ':') this.fail('expected ":" after a member name');
      this.pos++;
      this.skipSpace();
      const member = this.value(depth);
      // A plain assignment of "__proto__" would replace the object's prototype instead of
      // storing a member; a defined property keeps it an ordinary member as JSON.parse does.
      Object.defineProperty(result, key, { value: member, enumerable: true, writable: true, configurable: true });
      this.skipSpace();
      const next = this.text[this.pos];
      this.pos++;
      if (next === '}') return result;
      if (next !== ',') this.fail('expected "," or "}" in an object', this.pos - 1);
      this.skipSpace();
    }
  }

  private array(depth: number): JsonValue[] {
    const result: JsonValue[] = [];
    this.pos++;
    this.skipSpace();
    if (this.text[this.pos] === ']') {
      this.pos++;
      return result;
    }
    for (;;) {
      result.push(this.value(depth));
      this.skipSpace();
      const next = this.text[this.pos];
      this.pos++;
      if (next === ']') return result;
      if (next !== ',') this.fail('expected "," or "]" in an array', this.pos - 1);
      this.skipSpace();
    }
  }

  private string(): string {
    const text = this.text;
    const start = this.pos;
    this.pos++;
    let out = '';
    let runStart = this.pos;
    for (;;) {
      if (this.pos >= text.length) this.fail('unterminated string', start);
      const c = text.charCodeAt(this.pos);
      if (c === 0x22) {
        out += text.slice(runStart, this.pos);
        this.pos++;
        return out;
      }
      if (c < 0x20) this.fail('control character in a string');
      if (c !== 0x5c) {
        this.pos++;
        continue;
      }
      out += text.slice(runStart, this.pos);
      const escape = text[this.pos + 1];
      if (escape === 'u') {
        const hex = text.slice(this.pos + 2, this.pos + 6);
        if (!HEX4.test(hex)) this.fail('expected four hexadecimal digits after "\\u"');
        // Surrogate halves are kept as they come, so a pair written as two escapes joins
        // into one character and the text is exactly the one that was encoded.
        out += String.fromCharCode(parseInt(hex, 16));
        this.pos += 6;
      } else {
        if (escape === undefined || !Object.hasOwn(SIMPLE_ESCAPES, escape)) this.fail('invalid escape in a string');
        out += SIMPLE_ESCAPES[escape];
        this.pos += 2;
      }
      runStart = this.pos;
    }
  }

  private number(): number | bigint {
    NUMBER.lastIndex = this.pos;
    const match = NUMBER.exec(this.text);
    if (!match) return this.fail('invalid number');
    this.pos += match[0].length;
    const isInteger = match[1] === undefined && match[2] === undefined;
    if (isInteger) {
      const asNumber = Number(match[0]);
      return Number.isSafeInteger(asNumber) ? asNumber : BigInt(match[0]);
    }
    return Number(match[0]);
  }
}

/** Reads JSON text; integers that a double cannot hold exactly come back as BigInt. */
export function parseExact(text: string): JsonValue {
  return new Reader(text).document();
}

/**
 * Writes a value as compact JSON; BigInt values are written as their decimal digits. Like
 * JSON.stringify, object members whose value is undefined are left out, so an optional member
 * that has been removed from a record is not sent.
 */
export function stringifyExact(value: unknown): string {
  const out = write(value, new Set());
  if (out === undefined) throw new TypeError('Nothing to write: the value is undefined or a function');
  return out;
}

function write(value: unknown, open: Set<object>): string | undefined {
  switch (typeof value) {
    case 'string':
      return JSON.stringify(value);
    case 'bigint':
      return value.toString();
    case 'number':
      if (!Number.isFinite(value)) throw new TypeError(`Cannot write the number ${value} as JSON`);
      return JSON.stringify(value);
    case 'boolean':
      return value ? 'true' : 'false';
    case 'undefined':
    case 'function':
    case 'symbol':
      return undefined;
  }
  if (value === null) return 'null';
  const object = value as object;
  if (open.has(object)) throw new TypeError('Cannot write a value that contains itself as JSON');
  open.add(object);
  let out: string;
  if (Array.isArray(object)) {
    out = `[${object.map((element) => write(element, open) ?? 'null').join(',')}]`;
  } else {
    const members: string[] = [];
    for (const [key, member] of Object.entries(object)) {
      const written = write(member, open);
      if (written !== undefined) members.push(`${JSON.stringify(key)}:${written}`);
    }
    out = `{${members.join(',')}}`;
  }
  open.delete(object);
  return out;
}
