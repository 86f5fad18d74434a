// The whole road in a real browser: Debian's Chromium, driven by playwright-core, opens
// the demonstration web application, follows its "Lire la carte" link to the card service
// and lands back on the web application with the token opened and its cryptogram checked.
// The simulated cards sit in simulated readers under a real pcscd; everything is started by
// `scripts/run.sh --demo` under a temporary HOME whose NSS database trusts the run's
// development CA (no certificate error is ever ignored).
//
//   node demo.browser.test.mjs <source folder> <build folder>
//
// Run by browser_e2e_test.sh, which skips where it cannot run.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [root, build] = process.argv.slice(2);
const artefacts = join(build, 'e2e-artefacts');
const home = mkdtempSync(join(tmpdir(), 'cordalis-browser-'));
const configDir = join(home, '.local/share/cordalis/zelmor');
const caFile = join(configDir, 'development-ca.pem');
const readers = join(home, '.local/state/cordalis/pcscd-sim/readers');
const logDir = join(configDir, 'log');
const settings = join(home, 'settings.ini');
// The Windows folders the service reads and writes (its version marker files), inside the test's HOME.
const windowsFolders = { WINDIR: join(home, 'windows'), ALLUSERSPROFILE: join(home, 'allusers'), PUBLIC: join(home, 'public') };
const SERVICE_VERSION = '5.09.03';

let ports;
let demo = null; // { child, log }
let browser = null;
const browserGroups = new Set(); // process groups of the Chromiums started here

// Debian's Chromium with HOME (and so its NSS database) set to `homeDir`, started through a
// browser server so that its process group is known: { browser, close }. close() also
// checks that no process of the group is left.
async function launchBrowser(homeDir) {
  const server = await chromium.launchServer({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: process.getuid() === 0 ? ['--no-sandbox'] : [], // root has no user-namespace sandbox
    env: { ...process.env, HOME: homeDir },
  });
  const group = server.process().pid; // started as the leader of its own group
  browserGroups.add(group);
  const connected = await chromium.connect(server.wsEndpoint());
  return {
    browser: connected,
    close: async () => {
      await connected.close().catch(() => {});
      await server.close().catch(() => {});
      for (let i = 0; i < 100 && processGroupAlive(group); i++) await sleep(100);
      const lingered = processGroupAlive(group);
      killGroup(group);
      browserGroups.delete(group);
      assert.equal(lingered, false, 'Chromium left processes behind');
    },
  };
}

// A port nobody listens on (bound then released; the tests run under the pcscd lock, and
// the ports are far from the service's defaults).
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function runOrThrow(program, args, options = {}) {
  const result = spawnSync(program, args, { encoding: 'utf8', ...options });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// GET or POST over TLS, trusting only the development CA: { status, body }.
function fetchTls(url, { method = 'GET', body = null } = {}) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest(url, { method, ca: readFileSync(caFile), timeout: 30000 }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(parts).toString('utf8') }));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error('timeout')));
    if (body !== null) req.setHeader('Content-Type', 'application/x-www-form-urlencoded');
    req.end(body ?? undefined);
  });
}

const webapp = (path = '/') => `https://127.0.0.1:${ports.webapp}${path}`;
const service = (path) => `https://127.0.0.1:${ports.https}${path}`;

// True while a process of the group runs (zombies waiting for their parent do not count).
function processGroupAlive(pgid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue; // ended meanwhile
    }
    // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === pgid && state !== 'Z') return true;
  }
  return false;
}

// run.sh --demo with one simulated reader per card, in its own process group.
async function startDemo(cards) {
  const logFile = join(home, `run-${cards.replaceAll(',', '_')}.log`);
  const out = openSync(logFile, 'w');
  const child = spawn(
    'bash',
    [join(root, 'scripts/run.sh'), '--demo', '--simulated', '--headless', '--build-dir', build, '--cards', cards,
      '--http-port', String(ports.http), '--https-port', String(ports.https), '--webapp-port', String(ports.webapp)],
    {
      detached: true,
      stdio: ['ignore', out, out],
      env: { PATH: process.env.PATH, HOME: home, CORDALIS_SETTINGS: settings, XDG_RUNTIME_DIR: join(home, 'run'), ...windowsFolders },
    },
  );
  // The exit is marked on this start's own record: a late exit of the run before must not
  // mark this one.
  const started = { child, log: logFile, exited: false };
  started.ended = new Promise((resolve) => child.on('exit', () => {
    started.exited = true;
    resolve();
  }));
  demo = started;
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    if (demo.exited) throw new Error(`run.sh --demo ended at start:\n${readFileSync(logFile, 'utf8')}`);
    try {
      // "/version" leaves the reader selection alone (the first token request makes it).
      const status = await fetchTls(service('/version'));
      const page = await fetchTls(webapp());
      if (status.status === 200 && page.status === 200) return;
    } catch {
      // not up yet
    }
    await sleep(200);
  }
  throw new Error(`run.sh --demo did not come up:\n${readFileSync(logFile, 'utf8')}`);
}

// SIGTERM to run.sh (it stops the web application, the service and pcscd), then SIGKILL to
// whatever of its group is left.
function stopDemoNow() {
  if (!demo) return;
  const pgid = demo.child.pid;
  try {
    process.kill(-pgid, 'SIGKILL');
  } catch {
    // already gone
  }
  demo = null;
}
async function stopDemo() {
  if (!demo) return;
  const pgid = demo.child.pid;
  try {
    process.kill(pgid, 'SIGTERM');
  } catch {
    // already gone
  }
  for (let i = 0; i < 150 && processGroupAlive(pgid); i++) await sleep(100);
  const lingered = processGroupAlive(pgid);
  const ended = demo.ended;
  stopDemoNow();
  // run.sh itself is reaped only now: wait for it, so that the next start begins clean.
  await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5000).unref())]);
  assert.equal(lingered, false, 'run.sh --demo left processes behind after SIGTERM');
}

function killGroup(pgid) {
  try {
    process.kill(-pgid, 'SIGKILL');
  } catch {
    // already gone
  }
}
function cleanupNow() {
  stopDemoNow();
  for (const group of browserGroups) killGroup(group);
}
process.on('exit', cleanupNow);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    cleanupNow();
    process.exit(1);
  });
}

// Puts a card image in a simulated reader and waits until pcscd has powered it (the
// driver logs each power-up).
async function insertCard(reader, card) {
  const folder = join(readers, String(reader));
  const powerUps = () => {
    try {
      return readFileSync(join(folder, 'apdu.log'), 'latin1').split('\npower-up').length;
    } catch {
      return 0;
    }
  };
  const before = powerUps();
  copyFileSync(join(root, 'tests/sim/cards', card), join(folder, 'card.new'));
  renameSync(join(folder, 'card.new'), join(folder, 'card'));
  for (let i = 0; i < 100 && powerUps() === before; i++) await sleep(100);
  assert.ok(powerUps() > before, `pcscd did not power the card put in reader ${reader}`);
}

function traces() {
  let text = '';
  for (const name of existsSync(logDir) ? readdirSync(logDir) : []) text += readFileSync(join(logDir, name), 'latin1');
  return text;
}

async function newPage() {
  const context = await browser.browser.newContext(); // certificate errors are never ignored
  return context.newPage();
}

// From the web application's start page through the card service back to /retour or
// /erreur; answers the page and the form body the service posted.
async function readCard(page, linkId = '#read-card') {
  await page.goto(webapp());
  let posted = null;
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url() === webapp('/retour')) posted = r.postData();
  });
  await Promise.all([
    page.waitForURL((url) => url.pathname === '/retour' || url.pathname.startsWith('/erreur/'), { timeout: 60000 }),
    page.click(linkId),
  ]);
  await page.waitForLoadState('load');
  return posted;
}

async function expectSimulatedCard(page) {
  assert.equal(new URL(page.url()).pathname, '/retour');
  assert.match(await page.textContent('#cryptogram'), /^Cryptogram verified \(key SIGAMO2 of orvane2-r\.card\)/);
  assert.equal(await page.textContent('#holder'), 'SOPHIE LEFEBVRE');
  assert.equal(await page.textContent('#nir'), '1800169123456');
  const rows = await page.$$eval('#beneficiaries tr.beneficiary', (trs) =>
    trs.map((tr) => [tr.querySelector('.prenom').textContent, tr.querySelector('.nom').textContent,
      tr.querySelector('.naissance').textContent]));
  assert.equal(rows.length, 2);
  assert.deepEqual(rows[0], ['SOPHIE', 'LEFEBVRE', '23/01/1980']);
  assert.equal(rows[1][2], '30/06/2015');
  // The card's internal serial: its general information's 4 bytes, repacked.
  assert.match(await page.textContent('body'), /internal serial 076F5BE8\b/);
}

before(async () => {
  mkdirSync(artefacts, { recursive: true });
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  for (const folder of Object.values(windowsFolders)) mkdirSync(folder);
  ports = { http: await freePort(), https: await freePort(), webapp: await freePort() };
  while (new Set(Object.values(ports)).size < 3) ports.webapp = await freePort();
  // The run command's own preparation: CA, the two certificates, settings.
  runOrThrow('bash', [join(root, 'scripts/run.sh'), '--prepare-only', '--demo', '--simulated', '--headless',
    '--build-dir', build, '--http-port', String(ports.http), '--https-port', String(ports.https),
    '--webapp-port', String(ports.webapp)],
  { env: { PATH: process.env.PATH, HOME: home } });
  // Several Orvane readers: take the line a user pressing "Ok" would take. run.sh merges
  // this settings file of the user's into its own.
  writeFileSync(settings, '[zelmor]\nreader_choice=accept\n', { mode: 0o600 });
  // The browser's trust: the test HOME's NSS database holds the development CA.
  const nssdb = join(home, '.pki/nssdb');
  mkdirSync(nssdb, { recursive: true });
  runOrThrow('certutil', ['-d', `sql:${nssdb}`, '-N', '--empty-password']);
  runOrThrow('certutil', ['-d', `sql:${nssdb}`, '-A', '-t', 'C,,', '-n', 'Cordalis development CA', '-i', caFile]);
  browser = await launchBrowser(home);
});

after(async () => {
  const closing = browser;
  browser = null;
  try {
    if (closing) await closing.close();
  } finally {
    await stopDemo().catch(() => stopDemoNow());
    rmSync(home, { recursive: true, force: true });
  }
});

// Runs `body(page)` on a demo with these cards, stopping it whatever happens.
async function withDemo(cards, body) {
  await startDemo(cards);
  const page = await newPage();
  try {
    await body(page);
  } finally {
    await page.context().close().catch(() => {});
    await stopDemo();
  }
}

test('a CPS and an Orvane card: the demo reads the card in the browser', (t) => withDemo('cps-r,orvane2-r', async (page) => {

  await t.test('"Lire la carte" lands on the result page with the card data and the cryptogram checked', async () => {
    const posted = await readCard(page);
    await page.screenshot({ path: join(artefacts, 'browser-result.png'), fullPage: true });
    await expectSimulatedCard(page);
    assert.match(await page.textContent('#ps-id'), /^10001234567$/);
    assert.match(posted ?? '', /^Orvane=[^&]+&Etat=1&Index=\d{9}$/);

    // The same token posted back under another fresh challenge fails the check, and a
    // second use of a challenge is refused.
    const fresh = (await fetchTls(webapp())).body;
    const index = /INDEX=(\d{9})/.exec(fresh)[1];
    const forged = await fetchTls(webapp('/retour'), { method: 'POST', body: posted.replace(/Index=\d+$/, `Index=${index}`) });
    assert.equal(forged.status, 400);
    assert.match(forged.body, /Cryptogram check failed/);
    const replay = await fetchTls(webapp('/retour'), { method: 'POST', body: posted });
    assert.match(replay.body, /Unknown challenge/);
  });

  await t.test('"Lire la carte (sans CPS)" reads the Orvane card alone', async () => {
    await readCard(page, '#read-card-without-cps');
    await expectSimulatedCard(page);
    assert.equal(await page.$('#ps-id'), null);
    assert.match(await page.textContent('body'), /Read without the health professional's card/);
  });

  await t.test('a browser whose NSS database lacks the development CA refuses the pages', async () => {
    const emptyHome = mkdtempSync(join(tmpdir(), 'cordalis-untrusting-'));
    const untrusting = await launchBrowser(emptyHome);
    try {
      const other = await untrusting.browser.newPage();
      await assert.rejects(other.goto(webapp()), /ERR_CERT_AUTHORITY_INVALID/);
      await assert.rejects(other.goto(service('/version')), /ERR_CERT_AUTHORITY_INVALID/);
    } finally {
      await untrusting.close();
      rmSync(emptyHome, { recursive: true, force: true });
    }
  });

  await t.test('a token that does not open gives the bad-token page', async () => {
    const fresh = (await fetchTls(webapp())).body;
    const index = /INDEX=(\d{9})/.exec(fresh)[1];
    const bad = await fetchTls(webapp('/retour'), { method: 'POST', body: `Orvane=QUJD%3Cscript%3E&Etat=1&Index=${index}` });
    assert.equal(bad.status, 400);
    assert.match(bad.body, /Bad token/);
    assert.doesNotMatch(bad.body, /<script>/);
  });

  await t.test('"/testcomposant" is loaded by the start page\'s script tag', async () => {
    const answer = page.waitForResponse((r) => r.url() === service('/testcomposant'));
    await page.goto(webapp());
    const script = await answer;
    assert.equal(script.status(), 200);
    assert.match(await script.text(), new RegExp(`^etatComposant='${SERVICE_VERSION.replaceAll('.', '\\.')}'\\r\\nvsPkcs11='[^']*'\\r\\n$`));
    assert.equal(await page.textContent('#service-version'), SERVICE_VERSION);
    // run.sh sets the test PKCS#11 module on simulated cards: its library version.
    assert.match(await script.text(), /\r\nvsPkcs11='5\.4'\r\n$/);
    assert.equal(await page.textContent('#pkcs11-version'), '5.4');
  });

  await t.test('the web application\'s own links switch the service\'s traces, over HTTPS and over HTTP', async () => {
    const count = (text) => traces().split(text).length - 1;
    const switches = [
      ['debug', 'Passage des traces en mode avance', 'Passage mode DEBUG OK'],
      ['nodebug', 'Passage des traces en mode normal', 'Passage mode NORMAL OK'],
    ];
    for (const transport of ['https', 'http']) {
      for (const [route, line, result] of switches) {
        const before = count(line);
        await page.goto(webapp());
        const sent = page.waitForRequest((r) => new URL(r.url()).pathname === `/${route}`);
        await Promise.all([
          page.waitForURL((url) => url.pathname === `/${route}`),
          page.click(`#${route}-${transport}`),
        ]);
        const headers = await (await sent).allHeaders();
        assert.equal(await page.textContent('h2'), result);
        assert.equal(count(line), before + 1,
          `${transport} /${route} did not switch; the browser sent ${JSON.stringify(headers)}`);
      }
    }
  });

  await t.test('a foreign page\'s images with the web application\'s SERVEUR do not switch the traces', async () => {
    const count = (text) => traces().split(text).length - 1;
    // Another site on the workstation itself (a public one would meet the browser's own
    // local-network permission first).
    const query = `?SERVEUR=${encodeURIComponent(webapp('/retour'))}`;
    const targets = [service('/debug') + query, `http://127.0.0.1:${ports.http}/debug${query}`];
    const foreign = createHttpServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<!DOCTYPE html><title>foreign</title>${targets.map((t) => `<img src="${t}">`).join('')}`);
    });
    await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
    try {
      const refused = 'Commande DEBUG sans changement : demandee par un autre site';
      const before = [count(refused), count('Passage des traces en mode avance')];
      // The browser itself then blocks the answer (an HTML page where an image was
      // expected): the request ends either way.
      const settled = (target) => new Promise((resolve) => {
        const done = (r) => {
          if (r.url() !== target) return;
          page.off('requestfinished', done);
          page.off('requestfailed', done);
          resolve();
        };
        page.on('requestfinished', done);
        page.on('requestfailed', done);
      });
      const answered = targets.map(settled);
      await page.goto(`http://localhost:${foreign.address().port}/`);
      await Promise.all(answered);
      assert.equal(count(refused), before[0] + 2, 'the service did not refuse the foreign page\'s requests');
      assert.equal(count('Passage des traces en mode avance'), before[1], 'a foreign page switched the traces');
    } finally {
      foreign.close();
    }
  });

  await t.test('"/statusJSON" by navigation answers JSON naming the Orvane reader', async () => {
    const response = await page.goto(service('/statusJSON'));
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-type'], /^application\/json/);
    assert.deepEqual(JSON.parse(await response.text()), { status: 0, orvane: 'Cordalis Sim 2 01 00' });
  });

  await t.test('the CPS pulled from its reader: the web application shows the error code', async () => {
    unlinkSync(join(readers, '1', 'card'));
    await sleep(2000); // pcscd polls the readers for card removal
    await readCard(page);
    assert.match(new URL(page.url()).pathname, /^\/erreur\/\d{9}$/);
    assert.equal(new URL(page.url()).searchParams.get('ErreurOrvane'), 'F001');
    assert.equal(await page.textContent('#error-code'), 'F001');
    await page.screenshot({ path: join(artefacts, 'browser-error.png'), fullPage: true });

    // Put back, the card reads again.
    await insertCard(1, 'cps-r.card');
    await readCard(page);
    await expectSimulatedCard(page);
  });
}));

// Two different cards (two readers holding the same card give one candidate): the
// headless layer takes the first line, reader 2's card.
test('two readers holding Orvane cards with the "accept" reader choice: the card is read', () => {
  const count = (text) => traces().split(text).length - 1;
  const asked = 'Choix demande : Lecteur carte Orvane';
  const before = [count(asked), count('Choix accepte : 0')];
  return withDemo('cps-r,orvane2-r,orvane1', async (page) => {
    await readCard(page);
    await expectSimulatedCard(page);
    assert.equal(count(asked), before[0] + 1, 'no Orvane reader choice traced');
    assert.equal(count('Choix accepte : 0'), before[1] + 1, 'the first line was not taken');
  });
});
