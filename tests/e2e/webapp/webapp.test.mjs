// The demonstration web application's own steps: challenges, reading the decoder's
// document, the cryptogram check through OpenSSL, escaping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { Challenges } from './challenges.mjs';
import { cardKeys, checkCryptogram, cmacHex } from './cryptogram.mjs';
import { describeToken, readBlocks } from './token.mjs';
import { escapeHtml, resultPage, serviceErrorPage } from './pages.mjs';

const card = fileURLToPath(new URL('../../sim/cards/orvane2-r.card', import.meta.url));

test('a challenge serves once, and not after it expired', () => {
  const store = new Challenges({ lifetimeMs: 1000, max: 3 });
  const a = store.issue(0);
  assert.match(a.index, /^\d{9}$/);
  assert.match(a.challenge, /^[0-9A-F]{32}$/);
  assert.equal(store.take(a.index, 10), a.challenge);
  assert.equal(store.take(a.index, 10), null);
  const b = store.issue(0);
  assert.equal(store.take(b.index, 1001), null);
  assert.equal(store.take('', 0), null);
  // The store stays bounded: the oldest goes first.
  const issued = [0, 1, 2, 3].map(() => store.issue(0));
  assert.equal(store.take(issued[0].index, 0), null);
  assert.equal(store.take(issued[3].index, 0), issued[3].challenge);
});

test('AES-CMAC through OpenSSL gives the published example', async () => {
  // First example with a one-block message of the AES-CMAC definition.
  assert.equal(await cmacHex('2B7E151628AED2A6ABF7158809CF4F3C', Buffer.from('6bc1bee22e409f96e93d7e117393172a', 'hex')),
    '070A16B46B4D4144F79BDD9DD04A287C');
});

test('the cryptogram is checked with the simulated card\'s keys over the challenge', async () => {
  const keys = cardKeys(card);
  assert.deepEqual(keys.map((k) => k.name), ['SIG-AMO', 'SIGAMO2']);
  const challenge = '00112233445566778899AABBCCDDEEFF';
  const full = await cmacHex(keys[1].hex, Buffer.from(challenge, 'hex'));
  const ok = await checkCryptogram(full, challenge, keys);
  assert.equal(ok.verified, true);
  assert.equal(ok.key.name, 'SIGAMO2');
  // The first key's 8 bytes.
  const short = (await cmacHex(keys[0].hex, Buffer.from(challenge, 'hex'))).slice(0, 16);
  assert.equal((await checkCryptogram(short, challenge, keys)).key.name, 'SIG-AMO');
  // Another challenge, a changed digit, a bad length, no keys: refused.
  assert.equal((await checkCryptogram(full, 'FFEEDDCCBBAA99887766554433221100', keys)).verified, false);
  const flipped = (full[0] === 'A' ? 'B' : 'A') + full.slice(1);
  assert.equal((await checkCryptogram(flipped, challenge, keys)).verified, false);
  assert.equal((await checkCryptogram(full.slice(0, 20), challenge, keys)).verified, false);
  assert.equal((await checkCryptogram(full, challenge, [])).verified, false);
});

const document =
  "<?xml version='1.0' encoding='ISO-8859-1'?><jeton><infos_ps><idPS value='10001234567'/><typeIdPS value='8'/></infos_ps>" +
  "<infos_assure><nir value='1800169123456'/><cleNIR value='42'/><codeRegime value='01'/></infos_assure>" +
  "<infos_beneficiaire nirCertifie='null'><nom value='D&apos;ARTAGNAN &lt;b&gt;'/><prenom value='Ren\xE9'/>" +
  "<dateNaissance value='198001230000'/></infos_beneficiaire>" +
  "<infos_beneficiaire nirCertifie='2120975123789'><nom value='X'/><prenom value='null'/></infos_beneficiaire>" +
  "<infos_carte_orvane><typeCarteOrvane value='2'/><certificat value='ABCD'/></infos_carte_orvane></jeton>";

test('the decoder\'s document is read block by block, entities resolved', () => {
  const blocks = readBlocks(document);
  assert.deepEqual(blocks.map((b) => b.name),
    ['infos_ps', 'infos_assure', 'infos_beneficiaire', 'infos_beneficiaire', 'infos_carte_orvane']);
  const token = describeToken(document);
  assert.equal(token.nir, '1800169123456');
  assert.equal(token.beneficiaries[0].nom, "D'ARTAGNAN <b>");
  assert.equal(token.beneficiaries[0].prenom, 'Ren\xE9');
  assert.equal(token.beneficiaries[0].nirCertifie, '');
  assert.equal(token.beneficiaries[1].prenom, '');
  assert.equal(token.card.generation, '2');
  assert.equal(token.ps.id, '10001234567');
  assert.throws(() => readBlocks('<html><body/></html>'), /not a token/);
});

test('every value on the pages is escaped', () => {
  assert.equal(escapeHtml(`<a href="x">'&'</a>`), '&#60;a href=&#34;x&#34;&#62;&#39;&#38;&#39;&#60;/a&#62;');
  const page = resultPage(describeToken(document), { verified: false, reason: '<script>' });
  assert.doesNotMatch(page, /<b>|<script>/);
  assert.match(page, /D&#39;ARTAGNAN &#60;b&#62;/);
  assert.doesNotMatch(serviceErrorPage('<img src=x>'), /<img/);
});
