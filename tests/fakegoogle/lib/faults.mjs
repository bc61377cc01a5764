// Faults that tests arm for the next requests matching a method and a path.
// Every matching rule with uses left applies; their effects merge in order.

const MATCH_KEYS = ['method', 'path', 'query', 'skip', 'count', 'always', 'note'];
const EFFECT_KEYS = {
  status: 'number', body: 'any', headers: 'object', persist: 'boolean',
  delayMs: 'number', drop: 'boolean', dropAfterRequestBytes: 'number', dropAfterResponseBytes: 'number',
  throttleBytesPerSec: 'number',
  confirmBytes: 'number', withholdBytes: 'number', wrongChecksum: 'any', omitChecksum: 'boolean', almostDone: 'boolean',
  forgetSession: 'number', omitLocation: 'boolean', location: 'string',
  corruptAt: 'number', truncateTo: 'number', truncateMode: 'string',
};

function globToRegExp(glob) {
  const esc = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*');
  return new RegExp(`^${esc}$`);
}

export class Faults {
  constructor() { this.reset(); }

  reset() {
    this.rules = [];
    this.nextId = 1;
  }

  // Checks a rule as a test wrote it; a typo in a key must not pass silently.
  add(asked) {
    if (asked === null || typeof asked !== 'object' || Array.isArray(asked)) throw new Error('a fault must be an object');
    const effects = {};
    for (const [k, v] of Object.entries(asked)) {
      if (MATCH_KEYS.includes(k)) continue;
      const type = EFFECT_KEYS[k];
      if (!type) throw new Error(`unknown fault key: ${k}`);
      if (type !== 'any' && typeof v !== type) throw new Error(`fault key ${k} must be a ${type}`);
      effects[k] = v;
    }
    if (Object.keys(effects).length === 0) throw new Error('a fault needs at least one effect');
    if (effects.truncateMode !== undefined && !['short', 'close'].includes(effects.truncateMode)) {
      throw new Error('truncateMode is "short" or "close"');
    }
    if (effects.forgetSession !== undefined && ![404, 410].includes(effects.forgetSession)) {
      throw new Error('forgetSession is 404 or 410');
    }
    if (effects.status !== undefined && (!Number.isInteger(effects.status) || effects.status < 100 || effects.status > 599)) {
      throw new Error('status must be an HTTP status code');
    }
    if (asked.query !== undefined && (asked.query === null || typeof asked.query !== 'object')) throw new Error('query must be an object');
    const rule = {
      id: `f${this.nextId++}`,
      method: (asked.method ?? '*').toUpperCase(),
      path: asked.path ?? '*',
      pathRe: globToRegExp(asked.path ?? '*'),
      query: asked.query ?? null,
      skip: asked.skip ?? 0,
      remaining: asked.always ? Infinity : asked.count ?? 1,
      hits: 0,
      note: asked.note,
      effects,
    };
    this.rules.push(rule);
    return this.view(rule);
  }

  view(rule) {
    return {
      id: rule.id,
      method: rule.method,
      path: rule.path,
      query: rule.query,
      skip: rule.skip,
      remaining: rule.remaining === Infinity ? 'always' : rule.remaining,
      hits: rule.hits,
      note: rule.note,
      effects: rule.effects,
    };
  }

  list() { return this.rules.map((r) => this.view(r)); }

  remove(id) {
    const before = this.rules.length;
    this.rules = this.rules.filter((r) => r.id !== id);
    return this.rules.length !== before;
  }

  // Consumes the uses of every rule that matches this request.
  take(method, url) {
    const effects = {};
    const applied = [];
    for (const rule of this.rules) {
      if (rule.remaining <= 0) continue;
      if (rule.method !== '*' && rule.method !== method) continue;
      if (!rule.pathRe.test(url.pathname)) continue;
      if (rule.query) {
        const q = url.searchParams;
        if (!Object.entries(rule.query).every(([k, v]) => (v === true ? q.has(k) : q.get(k) === String(v)))) continue;
      }
      if (rule.skip > 0) { rule.skip--; continue; }
      rule.remaining--;
      rule.hits++;
      applied.push(rule.id);
      Object.assign(effects, rule.effects);
    }
    return { effects, applied };
  }
}
