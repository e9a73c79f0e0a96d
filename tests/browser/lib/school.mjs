// A real tavrosk-school on a free loopback port with a database of its own, for the page tests.
import { spawn, spawnSync } from "node:child_process";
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
  const child = spawn(schoolBinary(), ["serve", "--db", db, "--listen", "127.0.0.1:0", "--threads", "8"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`the service did not start: ${stderr}`)), 15000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/dashboard on (http:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`the service exited (${code}): ${stderr}`)));
  });
  return {
    url, // ends in /painel/
    db,
    async stop() {
      const exited = new Promise((done) => child.on("exit", done));
      child.kill("SIGTERM");
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
