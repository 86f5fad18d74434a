#!/usr/bin/env node
// The demonstration web application: plays the web application that sends the browser to
// the local card service and receives the token back. Test and demo tool only.
//
//   node server.mjs --port N --cert cert.pem --key key.pem
//                   --service https://127.0.0.1:1943 --service-http http://127.0.0.1:1922
//                   --decoder <build>/tests/tools/decode-token
//                   --token-key <build>/token-key/development-private.pem [--card file.card ...]
//
// Routes: "/" (the "Lire la carte" link with a fresh challenge, the links that switch the
// service's traces over both transports, and the service's "/testcomposant" script), "/retour" (the posted token: opened by the decoder, its
// cryptogram checked with the simulated cards' keys over our own challenge), "/erreur/<index>"
// (the service's error redirect).
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { Challenges } from './challenges.mjs';
import { cardKeys, checkCryptogram } from './cryptogram.mjs';
import { describeToken, openToken } from './token.mjs';
import { errorPage, homePage, homeScript, resultPage, serviceErrorPage, style } from './pages.mjs';

const { values: options } = parseArgs({
  options: {
    port: { type: 'string', default: '8443' },
    cert: { type: 'string' },
    key: { type: 'string' },
    service: { type: 'string', default: 'https://127.0.0.1:1943' },
    'service-http': { type: 'string', default: 'http://127.0.0.1:1922' },
    decoder: { type: 'string' },
    'token-key': { type: 'string' },
    card: { type: 'string', multiple: true, default: [] },
  },
});
for (const required of ['cert', 'key', 'decoder', 'token-key']) {
  if (!options[required]) {
    console.error(`webapp: --${required} is required`);
    process.exit(2);
  }
}
const port = Number(options.port);
const origin = `https://127.0.0.1:${port}`;
const service = options.service.replace(/\/+$/, '');
const serviceHttp = options['service-http'].replace(/\/+$/, '');
const keys = options.card.flatMap(cardKeys);
const challenges = new Challenges();
const MAX_BODY = 64 * 1024;

const SECURITY_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Content-Security-Policy': `default-src 'self'; script-src 'self' ${service}; style-src 'self'; form-action 'self' ${service}`,
};

function send(response, status, type, body) {
  response.writeHead(status, { 'Content-Type': type, ...SECURITY_HEADERS });
  response.end(body);
}
const html = (response, status, body) => send(response, status, 'text/html; charset=utf-8', body);

function readBody(request) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('too long'));
        request.destroy();
      } else parts.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(parts)));
    request.on('error', reject);
  });
}

function readCardLink(index, challenge, withCps) {
  const query = new URLSearchParams({
    SERVEUR: `${origin}/retour`,
    ERREUR: `${origin}/erreur/${index}`,
    ALEA: challenge,
    INDEX: index,
  });
  if (!withCps) query.set('CPS', '0');
  return `${service}/orvane?${query}`;
}

function home(response) {
  const a = challenges.issue();
  const b = challenges.issue();
  html(
    response,
    200,
    homePage({
      withCps: readCardLink(a.index, a.challenge, true),
      withoutCps: readCardLink(b.index, b.challenge, false),
      testcomposant: `${service}/testcomposant`,
      traces: { https: service, http: serviceHttp },
    }),
  );
}

async function retour(request, response) {
  let body;
  try {
    body = await readBody(request);
  } catch {
    html(response, 413, errorPage('Bad token', 'the posted body is too long'));
    return;
  }
  const form = new URLSearchParams(body.toString('latin1'));
  const challenge = challenges.take(form.get('Index') ?? '');
  if (!challenge) {
    html(response, 400, errorPage('Unknown challenge', 'this answer does not match a challenge this server issued (or it was used already)'));
    return;
  }
  const opened = await openToken(options.decoder, options['token-key'], body);
  if (opened.error) {
    html(response, 400, errorPage('Bad token', `the token does not open: ${opened.error}`));
    return;
  }
  let token;
  try {
    token = describeToken(opened.xml);
  } catch (e) {
    html(response, 400, errorPage('Bad token', e.message));
    return;
  }
  if (token.reduced) {
    html(response, 400, errorPage('Bad token', 'a reduced token carries no cryptogram'));
    return;
  }
  // Real cards (run.sh --demo --real) sign with keys this server does not know: their
  // data is shown, marked as unchecked.
  let check;
  if (token.card.generation !== '2') {
    check = { verified: false, reason: `generation-${token.card.generation || '?'} card (its cryptogram is not an AES-CMAC)` };
  } else if (keys.length === 0) {
    check = { verified: false, reason: 'no card key is known to this server' };
  } else {
    check = await checkCryptogram(token.card.certificate, challenge, keys);
    if (!check.verified) {
      html(response, 400, errorPage('Cryptogram check failed', check.reason));
      return;
    }
  }
  html(response, 200, resultPage(token, check));
}

function erreur(url, response) {
  const index = url.pathname.slice('/erreur/'.length);
  challenges.take(index); // the challenge served its one use
  const code = url.searchParams.get('ErreurOrvane');
  if (code === null || !/^[0-9A-F]{1,8}$/.test(code)) {
    html(response, 400, errorPage('Bad error redirect', `no valid error code in: ${url.search.slice(0, 200)}`));
    return;
  }
  html(response, 200, serviceErrorPage(code));
}

async function handle(request, response) {
  const url = new URL(request.url, origin);
  if (request.method === 'GET' && url.pathname === '/') return home(response);
  if (request.method === 'GET' && url.pathname === '/home.js')
    return send(response, 200, 'text/javascript; charset=utf-8', homeScript);
  if (request.method === 'GET' && url.pathname === '/style.css') return send(response, 200, 'text/css', style);
  if (request.method === 'POST' && url.pathname === '/retour') return retour(request, response);
  if (request.method === 'GET' && url.pathname.startsWith('/erreur/')) return erreur(url, response);
  return html(response, 404, errorPage('Not found', url.pathname));
}

const server = createServer(
  { cert: readFileSync(options.cert), key: readFileSync(options.key) },
  (request, response) => {
    handle(request, response).catch((e) => {
      console.error(`webapp: ${e.stack ?? e}`);
      if (!response.headersSent) html(response, 500, errorPage('Server error', 'the request failed'));
      else response.end();
    });
  },
);
server.listen(port, '127.0.0.1', () => {
  console.log(`webapp: listening on ${origin}/ (card service ${service}, ${keys.length} card keys)`);
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close();
    server.closeAllConnections?.();
    process.exit(0);
  });
}
