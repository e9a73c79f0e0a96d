// The staff pages in a real browser against a real service: sign-in, what a teacher sees, the
// limits, the CSV, the charts, sign-out. TAVROSK_SCREENSHOTS=DIR also saves each page at a laptop's
// and a phone's width.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/browser.mjs";
import { admin, startSchool } from "./lib/school.mjs";

const password = "senha-de-teste-123";
const teacher = "professora@tavrosk.example";
const coordinator = "coordenacao@tavrosk.example";
// Shut out by the limit test, so the others' accounts stay open.
const guessed = "secretaria@tavrosk.example";
// Seed order: Ana 1, Bruno 2, Carla 3 (branch 102), Davi 4, João 5 (no branch).
const ana = 1;
const carla = 3;

let school;
let browser;

before(async () => {
  school = await startSchool({
    password,
    prepare(db) {
      admin(db, ["add-staff", "--email", guessed, "--name", "Secretaria", "--role", "coordinator"]);
      admin(db, ["set-password", "--email", guessed], `${password}\n`);
    },
  });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await school?.stop();
});

async function signIn(page, email, secret = password) {
  await page.goto(`${school.url}entrar`);
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Senha").fill(secret);
  await page.getByRole("button", { name: "Entrar" }).click();
  await page.waitForLoadState();
}

test("a teacher sees the own branch's students and not another branch's", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher);
  assert.equal(await page.locator("h1").textContent(), "Filiais");
  assert.equal(await page.getByRole("link", { name: /Centro \(Santos/ }).count(), 1);
  assert.equal(await page.getByRole("link", { name: /Norte \(Campinas/ }).count(), 0);
  await page.getByRole("link", { name: /Centro \(Santos/ }).click();
  const names = await page.locator("table.students tbody th").allTextContents();
  assert.deepEqual(names.sort(), ["Ana Souza", "Bruno Lima", "Davi Rocha"]);
  // Straight to another branch's student, page and data: refused by the service.
  const denied = await page.goto(`${school.url}aluno?id=${carla}`);
  assert.equal(denied.status(), 403);
  assert.equal((await context.request.get(`${school.url}dados/aluno?id=${carla}`)).status(), 403);
  assert.equal((await context.request.get(`${school.url}filial?id=102`)).status(), 403);
  await context.close();
});

test("five wrong passwords, then the limit", async () => {
  // As if through the proxy from an address of its own, so the limit of that address does not
  // shut the other tests out.
  const context = await browser.newContext({ extraHTTPHeaders: { "X-Real-IP": "192.0.2.50" } });
  const page = await context.newPage();
  for (let i = 0; i < 5; i++) {
    await signIn(page, guessed, "errada-errada");
    assert.match(await page.locator(".error").textContent(), /E-mail ou senha incorretos/);
  }
  await signIn(page, guessed); // the right one, too late
  assert.match(await page.locator(".error").textContent(), /Aguarde um minuto/);
  await context.close();
});

test("a form posted without its CSRF token is refused", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher);
  const status = await page.evaluate(async () => {
    const reply = await fetch("/painel/sair", { method: "POST", body: new URLSearchParams({ x: "1" }) });
    return reply.status;
  });
  assert.equal(status, 403);
  await page.goto(school.url);
  assert.equal(await page.locator("h1").textContent(), "Filiais"); // still signed in
  await context.close();
});

test("the CSV holds the branch's students", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher);
  await page.goto(`${school.url}filial?id=101`);
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("link", { name: "Baixar CSV" }).click()]);
  assert.equal(download.suggestedFilename(), "alunos-101.csv");
  const reply = await context.request.get(`${school.url}filial.csv?id=101`);
  const lines = (await reply.text()).replace(/^\uFEFF/, "").trim().split("\r\n");
  assert.match(lines[0], /^Nome,Nome completo,Matrícula,E-mail,Último relatório,Jogos feitos,Pontos em jogos/);
  assert.deepEqual(lines.slice(1).map((line) => line.split(",")[1]), ["Ana Souza", "Bruno Lima", "Davi Rocha"]);
  assert.match(lines[3], /,sim$/); // Davi has not practised
  await context.close();
});

test("a student page draws its charts", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher);
  await page.goto(`${school.url}aluno?id=${ana}`);
  await page.locator(".charts[data-drawn=true]").waitFor();
  const inked = await page.evaluate(() => {
    const canvas = document.querySelector("#chart-points canvas");
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let count = 0;
    for (let i = 3; i < data.length; i += 4) {
      count += data[i] > 0 ? 1 : 0;
    }
    return count;
  });
  assert.ok(inked > 500, `only ${inked} pixels drawn`);
  await context.close();
});

test("sign-out ends the session: the old cookie opens nothing", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher);
  const cookies = await context.cookies();
  const session = cookies.find((c) => c.name === "tvk_sessao");
  assert.ok(session && session.httpOnly && session.sameSite === "Strict");
  await page.getByRole("button", { name: "Sair" }).click();
  await page.waitForURL(/entrar$/);
  const replay = await browser.newContext();
  await replay.addCookies([session]);
  const again = await replay.newPage();
  await again.goto(school.url);
  assert.match(again.url(), /\/painel\/entrar$/);
  assert.equal((await replay.request.get(`${school.url}filial.csv?id=101`)).status(), 401);
  await replay.close();
  await context.close();
});

test("pages fit a laptop and a phone", { skip: !process.env.TAVROSK_SCREENSHOTS }, async () => {
  const dir = process.env.TAVROSK_SCREENSHOTS;
  mkdirSync(dir, { recursive: true });
  const pages = [
    ["entrar", "entrar"], ["filiais", ""], ["alunos", "filial?id=101"], ["atividades", "atividades?filial=101"],
    ["aluno", `aluno?id=${ana}`],
  ];
  for (const [width, height, name] of [[1366, 900, "laptop"], [390, 844, "phone"]]) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    await page.goto(`${school.url}entrar`);
    await page.screenshot({ path: join(dir, `${name}-entrar.png`), fullPage: true });
    await signIn(page, coordinator);
    for (const [label, path] of pages.slice(1)) {
      await page.goto(`${school.url}${path}`);
      if (label === "aluno") {
        await page.locator(".charts[data-drawn=true]").waitFor();
      }
      const bodyWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(bodyWidth <= width + 1, `${label} is ${bodyWidth} px wide at ${width}`);
      await page.screenshot({ path: join(dir, `${name}-${label}.png`), fullPage: true });
    }
    await context.close();
  }
});
