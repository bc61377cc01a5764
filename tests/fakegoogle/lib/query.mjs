// The Drive search language ("q"), as far as the fake models it: terms joined
// by "and", optionally in parentheses. Anything else is refused with 400, so a
// malformed query never silently matches everything.
import { invalidParam, parseTime } from './util.mjs';

function tokenize(text) {
  const tokens = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') { i++; continue; }
    if (c === "'") {
      let s = '';
      i++;
      for (;;) {
        if (i >= text.length) throw new SyntaxError('unterminated string');
        const d = text[i];
        if (d === '\\') {
          if (i + 1 >= text.length) throw new SyntaxError('bad escape');
          s += text[i + 1];
          i += 2;
          continue;
        }
        if (d === "'") { i++; break; }
        s += d;
        i++;
      }
      tokens.push({ t: 'str', v: s });
      continue;
    }
    const two = text.slice(i, i + 2);
    if (two === '!=' || two === '<=' || two === '>=') { tokens.push({ t: 'op', v: two }); i += 2; continue; }
    if ('=<>'.includes(c)) { tokens.push({ t: 'op', v: c }); i++; continue; }
    if ('{}()'.includes(c)) { tokens.push({ t: 'punct', v: c }); i++; continue; }
    const m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(text.slice(i));
    if (!m) throw new SyntaxError(`unexpected ${c}`);
    tokens.push({ t: 'word', v: m[0] });
    i += m[0].length;
  }
  return tokens;
}

class Parser {
  constructor(tokens) { this.tokens = tokens; this.pos = 0; this.parents = []; }
  peek() { return this.tokens[this.pos]; }
  next() {
    const t = this.tokens[this.pos++];
    if (!t) throw new SyntaxError('unexpected end');
    return t;
  }
  expect(t, v) {
    const tok = this.next();
    if (tok.t !== t || (v !== undefined && tok.v !== v)) throw new SyntaxError(`expected ${v ?? t}`);
    return tok;
  }
  isWord(v) { const t = this.peek(); return t && t.t === 'word' && t.v === v; }

  conjunction() {
    const terms = [this.term()];
    while (this.peek()) {
      if (this.isWord('or')) throw new SyntaxError('"or" is not modelled by the fake');
      if (!this.isWord('and')) break;
      this.next();
      terms.push(this.term());
    }
    return (item, ctx) => terms.every((f) => f(item, ctx));
  }

  term() {
    const t = this.next();
    if (t.t === 'punct' && t.v === '(') {
      const inner = this.conjunction();
      this.expect('punct', ')');
      return inner;
    }
    if (t.t === 'str') {
      this.expect('word', 'in');
      const where = this.expect('word').v;
      if (where === 'owners') {
        if (t.v === 'me') return (item) => item.ownedByMe;
        return (item, ctx) => ctx.ownerEmail(item) === t.v;
      }
      if (where === 'parents') {
        this.parents.push(t.v);
        return (item) => item.parents.includes(t.v);
      }
      throw new SyntaxError(`unknown collection ${where}`);
    }
    if (t.t !== 'word') throw new SyntaxError('expected a term');
    switch (t.v) {
      case 'trashed':
      case 'starred': {
        const op = this.expect('op').v;
        if (op !== '=' && op !== '!=') throw new SyntaxError('bad operator');
        const w = this.expect('word').v;
        if (w !== 'true' && w !== 'false') throw new SyntaxError('expected a boolean');
        const want = w === 'true';
        // Items inside a trashed folder are in the trash too.
        const value = t.v === 'trashed' ? (item, ctx) => Boolean(ctx?.inTrash ? ctx.inTrash(item) : item.trashed)
          : (item) => Boolean(item.starred);
        return op === '=' ? (item, ctx) => value(item, ctx) === want : (item, ctx) => value(item, ctx) !== want;
      }
      case 'mimeType':
      case 'name': {
        const op = this.next();
        const key = t.v;
        if (op.t === 'word' && op.v === 'contains') {
          const s = this.expect('str').v;
          return (item) => item[key].includes(s);
        }
        if (op.t !== 'op' || (op.v !== '=' && op.v !== '!=')) throw new SyntaxError('bad operator');
        const s = this.expect('str').v;
        return op.v === '=' ? (item) => item[key] === s : (item) => item[key] !== s;
      }
      case 'createdTime':
      case 'modifiedTime': {
        const op = this.expect('op').v;
        const ms = parseTime(this.expect('str').v);
        const key = t.v;
        const cmp = { '=': (a) => a === ms, '!=': (a) => a !== ms, '<': (a) => a < ms, '<=': (a) => a <= ms, '>': (a) => a > ms, '>=': (a) => a >= ms }[op];
        return (item) => cmp(item[key]);
      }
      case 'appProperties':
      case 'properties': {
        this.expect('word', 'has');
        this.expect('punct', '{');
        this.expect('word', 'key');
        this.expect('op', '=');
        const k = this.expect('str').v;
        this.expect('word', 'and');
        this.expect('word', 'value');
        this.expect('op', '=');
        const v = this.expect('str').v;
        this.expect('punct', '}');
        const bag = t.v;
        return (item) => Object.hasOwn(item[bag], k) && item[bag][k] === v;
      }
      default:
        throw new SyntaxError(`unknown term ${t.v}`);
    }
  }
}

// Returns a predicate (item, ctx) → boolean, or throws the 400 refusal. Its
// `parents` lists the folders that a match must be in (every term is required,
// as there is no "or"), so a listing can start from those folders' children.
export function compileQuery(text) {
  try {
    const p = new Parser(tokenize(text));
    const f = p.conjunction();
    if (p.peek()) throw new SyntaxError('trailing input');
    return Object.assign(f, { parents: p.parents });
  } catch (e) {
    if (e instanceof SyntaxError || e instanceof Error) throw invalidParam('q');
    throw e;
  }
}
