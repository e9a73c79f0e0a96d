// A branch whose students sign in with a PIN, in a real browser on a phone-sized touch screen:
// the PIN typed on the phone's digit keyboard after the student number.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { admin, appSuite } from './lib/school.mjs';
import { describe, find, openPage, phone, pickBranch, tap, textOf, typeInto, waitFor, waitForScene } from './lib/app.mjs';

const suite = appSuite();

test('a student of a PIN branch types the PIN on the digit keyboard and signs in', async () => {
  admin(suite.school.db, ['branch-pin', '--branch', '101', 'on']);
  admin(suite.school.db, ['set-student-pin', '--matricula', '20231002'], '7316\n');
  const context = await suite.browser.newContext(phone);
  const { page, lines } = await openPage(context, suite.school.url);

  await pickBranch(page, 'SP', 'Santos', 'Centro');
  await typeInto(page, 'FormMatricula/matricula', '20231002', 'number');
  await tap(page, 'FormMatricula/BtnEntrar');

  // The PIN's field takes the number's place, with the same digit keyboard.
  const asked = await waitFor(page, 'the PIN form', (d) => find(d, 'FormPin/pin') && d);
  assert.equal(find(asked, 'FormMatricula/matricula'), undefined);
  await typeInto(page, 'FormPin/pin', '1111', 'number');
  const field = page.locator('#field');
  assert.equal(await field.getAttribute('inputmode'), 'numeric');
  assert.equal(await field.getAttribute('maxlength'), '6');
  await tap(page, 'FormPin/BtnEntrar');
  await waitFor(page, 'the wrong PIN told', (d) => find(d, 'Popup/Message/Text')?.text.startsWith('PIN incorreto'));
  await tap(page, 'Popup/OK');
  assert.equal(await textOf(page, 'FormPin/pin'), '');
  assert.equal((await describe(page)).scene, 'login');

  await typeInto(page, 'FormPin/pin', '7316', 'number');
  await tap(page, 'FormPin/BtnEntrar');
  await waitForScene(page, 'menu');
  const credential = await page.evaluate(() => new TextDecoder().decode(FS.readFile('/data/credencial_20231002.key')));
  assert.match(credential, /^[0-9a-f]{64}$/);
  assert.deepEqual(lines.filter((l) => l.includes('7316') || l.includes(credential)), [], 'a secret went to the log');
  await context.close();
});
