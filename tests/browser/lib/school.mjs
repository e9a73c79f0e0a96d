// A real tavrosk-school on a free loopback port with a database of its own, for the page tests.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { after, before } from "node:test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const here = new URL(".", import.meta.url).pathname;

export function schoolBinary() {
  return process.env.TAVROSK_SCHOOL || resolve(here, "../../../build/release/server/tavrosk-school");
}

// Runs a command of the binary; standard input as given.
export function admin(db, args, input = "") {
  const run = spawnSync(schoolBinary(), [...args, "--db", db], { input, encoding: "utf8" });
  if (run.status !== 0) {
    throw new Error(`tavrosk-school ${args.join(" ")}: ${run.stderr}`);
  }
  return run.stdout;
}

// Starts `serve` on the database with the flags given and resolves, once its standard output
// shows a line that pattern matches, to { child, match, log() (its standard error so far),
// stop() }.
function serve(db, flags, pattern) {
  const child = spawn(schoolBinary(), ["serve", "--db", db, "--listen", "127.0.0.1:0", ...flags], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((done) => child.on("exit", done));
    child.kill("SIGTERM");
    await exited;
  };
  return new Promise((resolveStarted, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`the service did not start: ${stderr}`)), 20000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolveStarted({ child, match, log: () => stderr, stop });
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the service exited (${code}): ${stderr}`));
    });
  });
}

// Seeds the demo school (with weeks of history) and gives the demo staff `password`; resolves to
// { url, db, stop() } once the service listens.
export async function startSchool({ password, weeks = 6, prepare } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tavrosk-school-"));
  const db = `sqlite:${join(dir, "school.db")}`;
  admin(db, ["seed-demo", "--weeks", String(weeks)]);
  for (const email of ["professora@tavrosk.example", "coordenacao@tavrosk.example"]) {
    admin(db, ["set-password", "--email", email], `${password}\n`);
  }
  if (prepare) {
    prepare(db);
  }
  const service = await serve(db, ["--threads", "8"], /dashboard on (http:\/\/\S+)/);
  const url = service.match[1];
  return {
    url, // ends in /painel/
    db,
    async stop() {
      await service.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// For the browser build's tests: the demo students and branches (unless seed is false), extra
// serve flags (['--app', DIR]); resolves to { url, port, db, log(), stop(), remove(), query() }
// once it listens.
export async function startAppSchool({ seed = true, extra = [] } = {}) {
  const binary = schoolBinary();
  const dir = mkdtempSync(join(tmpdir(), 'tavrosk-school-'));
  const file = join(dir, 'school.db');
  const db = `sqlite:${file}`;
  if (seed) execFileSync(binary, ['seed-demo', '--db', db], { stdio: 'ignore' });
  const service = await serve(db, extra, /listening on [^:\s]+:(\d+)/);
  const port = Number(service.match[1]);
  const stop = service.stop;
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    db,
    log: service.log,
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

// The browser build's tests' set-up: a demo school serving the build in TAVROSK_WEB_APP and a
// browser (launch options as given), both there from the file's first test to its end.
export function appSuite(browserOptions = {}) {
  const suite = { appDir: process.env.TAVROSK_WEB_APP, school: null, browser: null };
  before(async () => {
    if (!suite.appDir) throw new Error('TAVROSK_WEB_APP names no web build');
    suite.school = await startAppSchool({ extra: ['--app', suite.appDir] });
    const { launch } = await import('./browser.mjs');
    suite.browser = await launch(browserOptions);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.school?.remove();
  });
  return suite;
}
