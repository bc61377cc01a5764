// A second Unix user of the machine, made by the test and removed after it,
// whose programs try the service: the connections a stranger sharing the
// machine can make. Needs root; `skip` says why when the test cannot have one.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { windows } from './kitepost.mjs';

const run = promisify(execFile);

export const skip = windows ? 'under Wine every Unix user is the one Windows user'
  : process.getuid?.() !== 0 ? 'needs root, to make a second Unix user' : false;

// Opens `count` connections as that user, sends `request` on each and
// reports, for each, what came back before the service closed it:
// { bytes, text, closed, ms }.
const probe = `
const net = require('node:net');
const [host, port, request, count, timeout] = process.argv.slice(1);
const one = () => new Promise((resolve) => {
  const started = Date.now();
  const s = net.connect({ host, port: Number(port) });
  let bytes = 0, text = '';
  const end = (closed) => { s.destroy(); resolve({ bytes, text: text.slice(0, 200), closed, ms: Date.now() - started }); };
  const t = setTimeout(() => end(false), Number(timeout));
  s.on('connect', () => s.write(request));
  s.on('data', (d) => { bytes += d.length; text += d.toString('latin1'); });
  s.on('error', () => {});
  s.on('close', () => { clearTimeout(t); end(true); });
});
Promise.all(Array.from({ length: Number(count) }, one)).then((r) => console.log(JSON.stringify(r)));
`;

export async function makeOtherUser() {
  const name = `kpother${process.pid % 100000}${Math.floor(Math.random() * 1000)}`;
  // Another suite may hold the user database's lock for a moment.
  for (let attempt = 1; ; attempt++) {
    try {
      await run('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', name]);
      break;
    } catch (e) {
      if (attempt === 5) throw e;
      await new Promise((r) => setTimeout(r, 300 * attempt));
    }
  }
  const uid = Number((await run('id', ['-u', name])).stdout);
  const gid = Number((await run('id', ['-g', name])).stdout);
  return {
    name, uid, gid,
    // `host` is "127.0.0.1:PORT"; `count` connections at once.
    async send(host, request, { count = 1, timeout = 5000 } = {}) {
      const [h, port] = host.split(':');
      const r = await run(process.execPath, ['-e', probe, h, port, request, String(count), String(timeout)], { uid, gid, cwd: '/' });
      return JSON.parse(r.stdout);
    },
    remove: () => run('userdel', [name]).catch(() => {}),
  };
}
