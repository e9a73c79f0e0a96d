// A student's PIN on the staff pages in a real browser: set from the student's page, shown once
// on a card that the browser prints without the rest of the page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch } from "./lib/browser.mjs";
import { startSchool } from "./lib/school.mjs";

const password = "senha-de-teste-123";
const teacher = "professora@tavrosk.example";
const ana = 1; // the first seeded student, of the teacher's branch

let school;
let browser;

before(async () => {
  school = await startSchool({ password });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await school?.stop();
});

test("a teacher sets a student's PIN and prints it on a card", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${school.url}entrar`);
  await page.getByLabel("E-mail").fill(teacher);
  await page.getByLabel("Senha").fill(password);
  await page.getByRole("button", { name: "Entrar" }).click();
  await page.waitForLoadState();
  await page.goto(`${school.url}aluno?id=${ana}`);
  const field = page.getByLabel(/Novo PIN/);
  if (process.env.TAVROSK_SCREENSHOTS) {
    await page.screenshot({ path: `${process.env.TAVROSK_SCREENSHOTS}/pin-form.png`, fullPage: true });
  }
  assert.equal(await field.getAttribute("inputmode"), "numeric");
  // The browser itself holds back what is no PIN.
  await field.fill("12");
  await page.getByRole("button", { name: /imprimir o cartão/ }).click();
  assert.equal(await field.evaluate((f) => f.validity.valid), false);
  assert.match(page.url(), /aluno\?id=1$/);

  await field.fill("4821");
  await page.getByRole("button", { name: /imprimir o cartão/ }).click();
  await page.waitForLoadState();
  const card = page.locator(".pin-card");
  assert.equal(await card.locator(".pin-digits").textContent(), "4821");
  assert.match(await card.textContent(), /Ana Souza.*20231001.*Centro/s);

  // Printed, the card is all there is.
  await page.emulateMedia({ media: "print" });
  assert.equal(await card.isVisible(), true);
  for (const hidden of ["header", ".no-print"]) {
    assert.equal(await page.locator(hidden).isVisible(), false, hidden);
  }
  if (process.env.TAVROSK_SCREENSHOTS) {
    await page.screenshot({ path: `${process.env.TAVROSK_SCREENSHOTS}/pin-card-print.png`, fullPage: true });
  }
  await page.emulateMedia({ media: "screen" });
  assert.equal(await page.locator(".no-print").isVisible(), true);

  // Back on the student's page the PIN is not shown again.
  await page.goto(`${school.url}aluno?id=${ana}`);
  assert.doesNotMatch(await page.content(), /4821/);
  assert.match(await page.content(), /já tem um PIN/);
  await context.close();
});
