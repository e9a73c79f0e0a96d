// The staff pages in a real browser against a real service: sign-in, what a teacher sees, the
// limits, the CSV, the charts, sign-out. TAVROSK_SCREENSHOTS=DIR also saves each page at a laptop's
// and a phone's width.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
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

const sizes = [[1366, 768, "laptop"], [390, 844, "phone"]];

test("each week shows the work done in it beside the total, one tick a week", async () => {
  for (const [width, height, name] of sizes) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    await signIn(page, teacher);
    await page.goto(`${school.url}aluno?id=${ana}`);
    await page.locator(".charts[data-drawn=true]").waitFor();
    const rows = await page.locator("table.weeks tbody tr").evaluateAll((trs) => trs.map((tr) =>
      Object.fromEntries([...tr.querySelectorAll("td")].map((td) => [td.dataset.label, Number(td.textContent)]))));
    assert.equal(rows.length, 6, name);
    let before = 0;
    for (const row of rows) {
      // The seeded reports only grow: each week's minutes are what its total added.
      assert.ok(Math.abs(row["Minutos na semana"] - (row["Minutos no total"] - before)) <= 1, JSON.stringify(row));
      assert.ok(row["Minutos na semana"] < row["Minutos no total"] || before === 0, name);
      before = row["Minutos no total"];
    }
    const data = await (await context.request.get(`${school.url}dados/aluno?id=${ana}`)).json();
    const ticks = (await page.locator("#chart-minutes").getAttribute("data-ticks")).split(" ").map(Number);
    assert.deepEqual(ticks, data.weeks, `${name}: a tick on each week's Monday`);
    await context.close();
  }
});

test("no page is wider than its window; a phone gets cards, a laptop the whole table", async () => {
  const pages = ["", "filial?id=101", "atividades?filial=101", `aluno?id=${ana}`, "sessoes", "equipe", "entrar"];
  for (const [width, height, name] of sizes) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    await signIn(page, coordinator);
    for (const path of pages) {
      await page.goto(`${school.url}${path}`);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= width, `${name} ${path}: ${wide} px wide in ${width}`);
    }
    await page.goto(`${school.url}filial?id=101`);
    // Every column of the students' list in view, the idle badge too, with no sideways scroll.
    const box = await page.locator("table.students .badge").first().boundingBox();
    assert.ok(box && box.x + box.width <= width, `${name}: the idle badge ends at ${box && box.x + box.width}`);
    const scrolls = await page.locator("table.students").evaluate((t) => t.parentElement.scrollWidth > t.parentElement.clientWidth);
    assert.equal(scrolls, false, `${name}: the students' table scrolls sideways`);
    const display = await page.locator("table.students tbody tr").first().evaluate((tr) => getComputedStyle(tr).display);
    assert.equal(display, width < 600 ? "block" : "table-row", name);
    await page.goto(`${school.url}atividades?filial=101`);
    const average = await page.locator('table.activities td[data-label="Média de minutos"]').first().boundingBox();
    assert.ok(average && average.x + average.width <= width, `${name}: the averages are off-screen`);
    await context.close();
  }
});

test("small things: the prefix, the branch's name, the e-mail kept, the icon", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, teacher, "errada-errada");
  assert.equal(await page.getByLabel("E-mail").inputValue(), teacher);
  await page.getByLabel("Senha").fill(password);
  await page.getByRole("button", { name: "Entrar" }).click();
  await page.waitForLoadState();
  await page.goto(school.url.replace(/\/$/, "")); // "/painel", no slash
  assert.equal(await page.locator("h1").textContent(), "Filiais");
  await page.goto(`${school.url}aluno?id=${ana}`);
  assert.equal(await page.locator(".facts dt:text('Filial') + dd").textContent(), "Centro (Santos - SP)");
  const icon = await context.request.get(new URL("/favicon.ico", school.url).href);
  assert.equal(icon.status(), 200);
  assert.equal(icon.headers()["content-type"], "image/png");
  await context.close();
});

test("pages fit a laptop and a phone", { skip: !process.env.TAVROSK_SCREENSHOTS }, async () => {
  const dir = process.env.TAVROSK_SCREENSHOTS;
  mkdirSync(dir, { recursive: true });
  const pages = [
    ["entrar", "entrar"], ["filiais", ""], ["alunos", "filial?id=101"], ["atividades", "atividades?filial=101"],
    ["aluno", `aluno?id=${ana}`], ["sessoes", "sessoes"], ["equipe", "equipe"],
  ];
  for (const [width, height, name] of sizes) {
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

// Last, as it adds to Ana's history: a coordinator ends the phone she signed in on and puts her
// record back, by the page's own buttons; her phone's next upload is refused.
test("a coordinator ends a student's phone and puts her record back", async () => {
  const service = new URL("/vorna_app/pelmar/", school.url);
  const post = async (path, fields) =>
    (await fetch(new URL(path, service), { method: "POST", body: new URLSearchParams(fields) })).text();
  const checked = JSON.parse(
    await post("check_user_new.php", { myform_hash: "tvk-demo-r12", Matricula: "20231001", Email: "" }));
  const credential = checked.credencial;
  assert.ok(credential);

  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, coordinator);
  // Her only phone; its credential is written a moment after the sign-in's reply.
  const row = page.locator("table.phones tbody tr");
  for (let tries = 0; tries < 50; ++tries) {
    await page.goto(`${school.url}aluno?id=${ana}`);
    if ((await row.count()) === 1) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.match(await row.textContent(), /ativo/);
  await row.getByRole("button", { name: "Encerrar" }).click();
  await page.waitForLoadState();
  assert.match(await row.textContent(), /encerrado em/);
  // The upload's fields as the app and the service both read them.
  const protocol = readFileSync(new URL("../../protocol/report_fields.h", import.meta.url), "utf8");
  const report = Object.fromEntries([...protocol.matchAll(/X\(\w+, "(\w+)"/g)].map((m) => [m[1], "0"]));
  const upload = await post("save_data_zb.php", {
    myform_hash: "tvk-demo-r12", app_id: "10", Matricula: "20231001", Email: "", ...report, credencial: credential,
  });
  assert.equal(upload, "\nrelatório não salvo: entre de novo neste aparelho");

  const entries = page.locator("table.history tbody tr");
  const before = await entries.count();
  const earlier = (await entries.nth(1).locator("td").allTextContents()).slice(0, 3);
  await entries.nth(1).getByRole("button", { name: "Restaurar" }).click();
  await page.waitForLoadState();
  assert.equal(await entries.count(), Math.min(before + 1, 12));
  assert.deepEqual((await entries.nth(0).locator("td").allTextContents()).slice(0, 3), earlier);
  assert.equal(await entries.nth(0).locator("td").last().textContent(), "atual");
  await context.close();
});
