// The web application's pages. Every value from outside (the token, the query string,
// the decoder's messages) goes through escapeHtml.

export function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(title, body) {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escapeHtml(title)}</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<h1>${escapeHtml(title)}</h1>
${body}
<p><a id="home" href="/">Back to the start page</a></p>
</body>
</html>
`;
}

// The service's trace switch, over each of its transports: `traces` holds their base
// addresses ({ https, http }). The service switches for another site's link only when the
// browser names an allowed page in Referer, which it leaves out from this HTTPS page to
// plain HTTP unless the link asks for the origin to be sent.
function traceLinks(traces) {
  const http = 'referrerpolicy="origin"';
  return `<h2>Card service traces</h2>
<p><a id="debug-https" href="${escapeHtml(`${traces.https}/debug`)}">DEBUG (HTTPS)</a>
 &middot; <a id="nodebug-https" href="${escapeHtml(`${traces.https}/nodebug`)}">normal (HTTPS)</a>
 &middot; <a id="debug-http" ${http} href="${escapeHtml(`${traces.http}/debug`)}">DEBUG (HTTP)</a>
 &middot; <a id="nodebug-http" ${http} href="${escapeHtml(`${traces.http}/nodebug`)}">normal (HTTP)</a></p>`;
}

export function homePage({ withCps, withoutCps, testcomposant, traces }) {
  return page(
    'Demonstration web application',
    `<p>This page plays the web application of a health professional. The link sends the browser
to the local card service, which reads the cards and posts the token back here.</p>
<p><a id="read-card" href="${escapeHtml(withCps)}">Lire la carte</a>
 &middot; <a id="read-card-without-cps" href="${escapeHtml(withoutCps)}">Lire la carte (sans CPS)</a></p>
<h2>Card service</h2>
<dl>
<dt>Service version (etatComposant)</dt><dd id="service-version">(not loaded)</dd>
<dt>PKCS#11 module version (vsPkcs11)</dt><dd id="pkcs11-version">(not loaded)</dd>
</dl>
${traceLinks(traces)}
<script src="${escapeHtml(testcomposant)}"></script>
<script src="/home.js"></script>`,
  );
}

// Shown by /home.js once the service's script has run (or failed to load).
export const homeScript = `'use strict';
document.getElementById('service-version').textContent =
  typeof etatComposant === 'string' ? etatComposant : 'the card service did not answer';
document.getElementById('pkcs11-version').textContent =
  typeof vsPkcs11 === 'string' ? vsPkcs11 : '(none)';
`;

export const style = `body { font-family: sans-serif; margin: 2em; max-width: 60em; }
table { border-collapse: collapse; } td, th { border: 1px solid #999; padding: .2em .6em; text-align: left; }
.ok { color: #075; font-weight: bold; } .error { color: #a00; font-weight: bold; }
`;

function birthDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})/.exec(text);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : text;
}

export function resultPage(token, check) {
  const insured = token.beneficiaries[0] ?? {};
  const rows = token.beneficiaries
    .map(
      (b, i) => `<tr class="beneficiary"><td>${i + 1}</td><td class="nom">${escapeHtml(b.nom)}</td>` +
        `<td class="prenom">${escapeHtml(b.prenom)}</td><td>${escapeHtml(b.nomPatronymique)}</td>` +
        `<td class="naissance">${escapeHtml(birthDate(b.dateNaissance))}</td><td>${escapeHtml(b.rang)}</td>` +
        `<td>${escapeHtml(b.qualite)}</td><td>${escapeHtml(b.nirCertifie)}</td></tr>`,
    )
    .join('\n');
  const cryptogram = check.verified
    ? `<p id="cryptogram" class="ok">Cryptogram verified (key ${escapeHtml(check.key.name)} of ${escapeHtml(check.key.card)})</p>`
    : `<p id="cryptogram">Cryptogram not checked: ${escapeHtml(check.reason)}</p>`;
  const ps = token.ps
    ? `<p>Health professional: <span id="ps-id">${escapeHtml(token.ps.id)}</span> (identifier type ${escapeHtml(token.ps.type)})</p>`
    : '<p>Read without the health professional\'s card.</p>';
  return page(
    'Card read',
    `${cryptogram}
<p>Holder: <span id="holder">${escapeHtml(`${insured.prenom ?? ''} ${insured.nom ?? ''}`.trim())}</span></p>
<p>NIR: <span id="nir">${escapeHtml(token.nir)}</span> <span id="nir-key">${escapeHtml(token.cleNir)}</span>
 &middot; scheme, fund and centre: ${escapeHtml(token.regime)}</p>
${ps}
<h2>Beneficiaries</h2>
<table id="beneficiaries">
<tr><th>#</th><th>Name</th><th>First name</th><th>Birth name</th><th>Born</th><th>Rank</th><th>Quality</th><th>Certified NIR</th></tr>
${rows}
</table>
<h2>Card</h2>
<p>Nature ${escapeHtml(token.card.nature)}, generation ${escapeHtml(token.card.generation)},
issuer ${escapeHtml(token.card.numEncarteur)}, internal serial ${escapeHtml(token.card.noSerieInterne)}${
      token.card.motherKey ? `, mother key ${escapeHtml(token.card.motherKey)}` : ''
    }.</p>`,
  );
}

// The online service's codes the card service sends in "ErreurOrvane".
const ERROR_MEANINGS = {
  F001: 'no card reader or no health professional card (CPS) found',
  F002: 'the CPS is blocked',
  F004: 'the CPS was not selected, could not be read or is invalid',
  F011: 'no Orvane card found',
  F014: 'the Orvane card was not selected or is invalid',
  F026: 'the CPS and the Orvane card are of different natures',
  1: 'card service error',
  2: 'the Orvane card could not be read or sign the challenge',
  3: 'the token could not be made',
};

export function serviceErrorPage(code) {
  const meaning = ERROR_MEANINGS[code] ?? 'unknown code';
  return page(
    'The card service reported an error',
    `<p class="error">Error code: <span id="error-code">${escapeHtml(code)}</span></p>
<p id="error-meaning">${escapeHtml(meaning)}</p>`,
  );
}

export function errorPage(title, detail) {
  return page(title, `<p class="error" id="error">${escapeHtml(detail)}</p>`);
}
