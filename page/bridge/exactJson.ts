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
// The characters of a string that stand for themselves: all but the quote, the backslash and
// the control characters below U+0020. A run of them is taken in one native step.
const PLAIN_RUN = /[ !#-[\]-\uffff]*/y;

type Container = JsonValue[] | { [key: string]: JsonValue };

/** An array or object being read, with the name of the member whose value comes next. */
interface Frame {
  container: Container;
  isArray: boolean;
  key: string;
}

// Values read between two looks at the clock: often enough that a slice ends near its budget,
// rarely enough that the clock costs nothing.
const VALUES_PER_LOOK = 512;

// Text given in pieces is read through a window: the rest of the window and the next piece become
// the new window when a value starts with fewer than this many characters left in it. So only a
// token longer than this can meet the window's end, and then the pieces are read joined instead.
const READ_AHEAD = 64 * 1024;

/**
 * Reads one document without recursion: the open arrays and objects are a stack of its own, so
 * reading can stop after any value and resume later where it stopped.
 */
class Reader {
  private pos = 0;
  private readonly stack: Frame[] = [];
  private started = false;
  private result: JsonValue = null;
  // Where the window starts in the whole text, and the next piece to take into it.
  private base = 0;
  private next = 0;

  /** Reads `text`, followed by the pieces `rest` if the text came in pieces. */
  constructor(
    private text: string,
    private readonly valuesPerLook = VALUES_PER_LOOK,
    private readonly rest: readonly string[] = [],
    private readonly readAhead = READ_AHEAD,
  ) {}

  /** Whether pieces of the text are still to be read: an error may then be a token cut in two. */
  piecesLeft(): boolean {
    return this.next < this.rest.length;
  }

  /**
   * Reads on until the document ends (true) or `pause` answers true (false: call again to go
   * on). `pause` is asked between values, every few hundred of them.
   */
  read(pause?: () => boolean): boolean {
    let text = this.text;
    const stack = this.stack;
    if (!this.started) {
      this.started = true;
      this.skipSpace();
    }
    let untilLook = this.valuesPerLook;
    for (;;) {
      // Here a value starts, and the top of the stack (if any) is where it goes.
      if (text.length - this.pos < this.readAhead && this.piecesLeft()) text = this.takePiece();
      let value: JsonValue;
      const c = text.charCodeAt(this.pos);
      if (c === 0x22) {
        value = this.string();
      } else if (c === 0x7b || c === 0x5b) {
        if (stack.length >= MAX_DEPTH) this.fail(`nesting deeper than ${MAX_DEPTH} levels`);
        this.pos++;
        this.skipSpace();
        if (c === 0x5b) {
          if (text.charCodeAt(this.pos) !== 0x5d) {
            stack.push({ container: [], isArray: true, key: '' });
            continue;
          }
          this.pos++;
          value = [];
        } else {
          if (text.charCodeAt(this.pos) !== 0x7d) {
            stack.push({ container: {}, isArray: false, key: this.memberName() });
            continue;
          }
          this.pos++;
          value = {};
        }
      } else if (c === 0x2d || (c >= 0x30 && c <= 0x39)) {
        value = this.number();
      } else if (text.startsWith('true', this.pos)) {
        value = this.literal(4, true);
      } else if (text.startsWith('false', this.pos)) {
        value = this.literal(5, false);
      } else if (text.startsWith('null', this.pos)) {
        value = this.literal(4, null);
      } else {
        this.fail(this.pos >= text.length ? 'unexpected end of text, expected a value' : 'expected a value');
      }
      // The value is complete: store it, and close every container that ends after it.
      for (;;) {
        const frame = stack[stack.length - 1];
        if (frame === undefined) {
          while (this.piecesLeft()) text = this.takePiece();
          this.skipSpace();
          if (this.pos < text.length) this.fail('unexpected text after the value');
          this.result = value;
          return true;
        }
        if (frame.isArray) {
          (frame.container as JsonValue[]).push(value);
        } else if (frame.key !== '__proto__') {
          (frame.container as { [key: string]: JsonValue })[frame.key] = value;
        } else {
          // A plain assignment of "__proto__" would replace the object's prototype instead of
          // storing a member; a defined property keeps it an ordinary member as JSON.parse does.
          // Every other name is Object.prototype's data property at most, which an assignment
          // shadows with a member of the object's own.
          Object.defineProperty(frame.container, frame.key, {
            value,
            enumerable: true,
            writable: true,
            configurable: true,
          });
        }
        this.skipSpace();
        const next = text.charCodeAt(this.pos);
        this.pos++;
        if (next === (frame.isArray ? 0x5d : 0x7d)) {
          stack.pop();
          value = frame.container;
          continue;
        }
        if (next !== 0x2c) {
          this.fail(
            frame.isArray ? 'expected "," or "]" in an array' : 'expected "," or "}" in an object',
            this.pos - 1,
          );
        }
        this.skipSpace();
        if (!frame.isArray) frame.key = this.memberName();
        break;
      }
      if (--untilLook === 0) {
        untilLook = this.valuesPerLook;
        if (pause?.()) return false;
      }
    }
  }

  /** The document's value, once `read` has answered true. */
  value(): JsonValue {
    return this.result;
  }

  private fail(description: string, at = this.pos): never {
    throw new JsonSyntaxError(description, this.base + at);
  }

  /** Moves the window on: what is left of it, then the next piece. */
  private takePiece(): string {
    this.base += this.pos;
    this.text = this.text.slice(this.pos) + this.rest[this.next++];
    this.pos = 0;
    return this.text;
  }

  private skipSpace(): void {
    const text = this.text;
    while (this.pos < text.length) {
      const c = text.charCodeAt(this.pos);
      if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) break;
      this.pos++;
    }
  }

  private literal<T>(length: number, value: T): T {
    this.pos += length;
    return value;
  }

  /** A member's name and the ":" after it, up to where its value starts. */
  private memberName(): string {
    if (this.text.charCodeAt(this.pos) !== 0x22) this.fail('expected a member name in double quotes');
    const key = this.string();
    this.skipSpace();
    if (this.text.charCodeAt(this.pos) !== 0x3a) this.fail('expected ":" after a member name');
    this.pos++;
    this.skipSpace();
    return key;
  }

  private string(): string {
    const text = this.text;
    const start = this.pos;
    PLAIN_RUN.lastIndex = start + 1;
    PLAIN_RUN.test(text);
    this.pos = PLAIN_RUN.lastIndex;
    if (text.charCodeAt(this.pos) === 0x22) {
      this.pos++;
      return text.slice(start + 1, this.pos - 1);
    }
    let out = '';
    let runStart = start + 1;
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
  const reader = new Reader(text);
  reader.read();
  return reader.value();
}

export interface Slicing {
  /** How long one slice may hold the page's thread, in milliseconds. */
  sliceMs?: number;
  /** Resolves when the next slice may run; by default, in a task of its own. */
  nextSlice?: () => Promise<void>;
  /** Values read between two looks at the clock. */
  valuesPerLook?: number;
  /** Text given in pieces: the characters a value's start must have ahead of it in the window. */
  readAhead?: number;
}

/**
 * Reads exactly what `parseExact` reads of the text (given whole or in its pieces), in slices with
 * a return to the event loop between them, so that a text of many megabytes does not stop the
 * page from drawing while it is read. A syntax error rejects with the error `parseExact` throws
 * for the whole text.
 */
export async function parseExactInSlices(text: string | readonly string[], slicing: Slicing = {}): Promise<JsonValue> {
  const { sliceMs = 8, nextSlice = nextTask, valuesPerLook = VALUES_PER_LOOK, readAhead = READ_AHEAD } = slicing;
  const [first = '', ...rest] = typeof text === 'string' ? [text] : text;
  let reader = new Reader(first, valuesPerLook, rest, readAhead);
  for (;;) {
    const end = performance.now() + sliceMs;
    try {
      if (reader.read(() => performance.now() >= end)) return reader.value();
    } catch (error) {
      // A token cut by a piece's end, or an error in the text: read again joined, which tells
      // the two apart and places an error in the whole text.
      if (!(error instanceof JsonSyntaxError) || !reader.piecesLeft()) throw error;
      reader = new Reader([first, ...rest].join(''), valuesPerLook);
    }
    await nextSlice();
  }
}

/** Resolves in a task of its own, at once: a message to itself, where a timer could wait for its clamp. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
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
