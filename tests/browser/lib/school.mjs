// A real tavrosk-school on a free loopback port with a database of its own, for the browser
// tests. The binary comes from TAVROSK_SCHOOL (CTest sets it).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function schoolBinary() {
  const binary = process.env.TAVROSK_SCHOOL;
  if (!binary) throw new Error('TAVROSK_SCHOOL names no tavrosk-school binary');
  return binary;
}

// Starts the service (the demo students and branches in its database unless seed is false);
// extra are further serve flags, e.g. ['--app', DIR]. Resolves once it listens.
export async function startSchool({ seed = true, extra = [] } = {}) {
  const binary = schoolBinary();
  const dir = mkdtempSync(join(tmpdir(), 'tavrosk-school-'));
  const file = join(dir, 'school.db');
  const db = `sqlite:${file}`;
  if (seed) execFileSync(binary, ['seed-demo', '--db', db], { stdio: 'ignore' });
  const child = spawn(binary, ['serve', '--db', db, '--listen', '127.0.0.1:0', ...extra], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the service did not start:\n${log}`)), 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/listening on [^:\s]+:(\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the service exited (${code}):\n${log}`));
    });
  });
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    }
  };
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    db,
    log: () => log,
    stop,
    // Rows of a query on the service's database, as objects.
    query(sql, params = []) {
      const script = 'import json, sqlite3, sys\n'
        + 'c = sqlite3.connect(sys.argv[1]); c.row_factory = sqlite3.Row\n'
        + 'print(json.dumps([dict(r) for r in c.execute(sys.argv[2], json.loads(sys.argv[3]))]))\n';
      return JSON.parse(execFileSync('python3', ['-c', script, file, sql, JSON.stringify(params)]).toString());
    },
    async remove() {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
