// Shared pieces of the benchmarks: the minimal Google in its own process,
// plain tools run as child processes, timings and memory figures.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { signIn, startKitepost } from '../tests/support/kitepost.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const sinkBinary = process.env.KITEPOST_SINK_BIN || join(root, 'build/bench/bench_sink');

// Starts bench_sink with these arguments; resolves to {origin, close()}.
export async function startSink(args = []) {
  const proc = spawn(sinkBinary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const origin = await new Promise((res, rej) => {
    const rl = createInterface({ input: proc.stdout });
    rl.once('line', (l) => { rl.close(); res(l.trim()); });
    proc.once('exit', (code) => rej(new Error(`bench_sink ended (${code}) before listening`)));
  });
  return {
    origin,
    close: () => new Promise((res) => {
      if (proc.exitCode !== null) return res();
      proc.once('exit', res);
      proc.kill('SIGTERM');
    }),
  };
}

// kitepost signed in against the sink.
export async function startSignedIn(google) {
  const app = await startKitepost({ google });
  await signIn(app);
  return app;
}

// Runs a program to its end; rejects on a non-zero exit.
export function run(cmd, args, options = {}) {
  return new Promise((res, rej) => {
    const p = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.once('error', rej);
    p.once('exit', (code) => (code === 0 ? res(out) : rej(new Error(`${cmd} exited ${code}`))));
  });
}

export const now = () => process.hrtime.bigint();
export const seconds = (t0) => Number(now() - t0) / 1e9;
export async function timed(fn) {
  const t0 = now();
  const value = await fn();
  return [seconds(t0), value];
}
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// KiB from /proc/PID/status: VmHWM (peak resident) or VmRSS.
export async function memoryKiB(pid, key = 'VmHWM') {
  const text = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(text.match(new RegExp(`${key}:\\s+(\\d+)`))[1]);
}

// Resets the peak resident figure of a process, so one phase is measured alone.
export async function resetPeak(pid) {
  await writeFile(`/proc/${pid}/clear_refs`, '5');
}

export const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
