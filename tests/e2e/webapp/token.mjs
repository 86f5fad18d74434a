// Opening a posted token: the reference decoder does the cryptography and the checks;
// this reads the flat document it writes (elements under <jeton>, each with
// <name value='...'/> children).
import { spawn } from 'node:child_process';

const MAX_BODY = 64 * 1024;

// Runs `program args` with `input` on standard input; resolves to { code, stdout, stderr }
// (Buffers), with a deadline.
export function run(program, args, input, timeoutMs = 10000) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', (e) => {
      clearTimeout(timer);
      resolve({ code: -1, stdout: Buffer.alloc(0), stderr: Buffer.from(String(e)) });
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: Buffer.concat(out), stderr: Buffer.concat(err) });
    });
    child.stdin.on('error', () => {}); // the program may end before reading everything
    child.stdin.end(input);
  });
}

// The XML document of a form body (or a bare token), or an error text.
export async function openToken(decoder, privateKey, body) {
  if (body.length > MAX_BODY) return { error: 'the posted body is too long' };
  const result = await run(decoder, ['--key', privateKey], body);
  if (result.code !== 0) {
    const why = result.stderr.toString('latin1').trim().split('\n')[0] || `exit ${result.code}`;
    return { error: why };
  }
  // The document is ISO-8859-1.
  return { xml: result.stdout.toString('latin1') };
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function unescapeXml(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (whole, name) => {
    if (name.startsWith('#x')) return String.fromCodePoint(parseInt(name.slice(2), 16));
    if (name.startsWith('#')) return String.fromCodePoint(parseInt(name.slice(1), 10));
    return ENTITIES[name] ?? whole;
  });
}

function attributes(text) {
  const found = {};
  for (const m of text.matchAll(/([A-Za-z_][\w.-]*)\s*=\s*(?:'([^']*)'|"([^"]*)")/g)) {
    found[m[1]] = unescapeXml(m[2] ?? m[3]);
  }
  return found;
}

// [{ name, attributes, values }] for the elements under the root, in document order.
export function readBlocks(xml) {
  const blocks = [];
  let depth = 0;
  let current = null;
  let root = null;
  const tags = /<(\/?)([A-Za-z_][\w.-]*)((?:\s+[^<>]*?)?)\s*(\/?)>/g;
  for (const m of xml.replace(/<\?[^>]*\?>/g, '').matchAll(tags)) {
    const [, closing, name, attrText, selfClosing] = m;
    if (closing) {
      depth -= 1;
      if (depth === 1) current = null;
      continue;
    }
    if (depth === 0) {
      root = name;
    } else if (depth === 1) {
      current = { name, attributes: attributes(attrText), values: {} };
      blocks.push(current);
    } else if (depth === 2 && current) {
      const a = attributes(attrText);
      if ('value' in a && !(name in current.values)) current.values[name] = a.value;
    }
    if (!selfClosing) depth += 1;
  }
  if (root !== 'jeton') throw new Error('the document is not a token');
  return blocks;
}

// The token's content in the shape the result page shows.
export function describeToken(xml) {
  const blocks = readBlocks(xml);
  const first = (name) => blocks.find((b) => b.name === name);
  const value = (v) => (v === undefined || v === 'null' ? '' : v);
  const insured = first('infos_assure')?.values ?? {};
  const card = first('infos_carte_orvane')?.values ?? {};
  const ps = first('infos_ps')?.values;
  const beneficiaries = blocks
    .filter((b) => b.name === 'infos_beneficiaire')
    .map((b) => ({
      nom: value(b.values.nom),
      prenom: value(b.values.prenom),
      nomPatronymique: value(b.values.nomPatronymique),
      dateNaissance: value(b.values.dateNaissance),
      rang: value(b.values.rang),
      qualite: value(b.values.qualite),
      nirCertifie: value(b.attributes.nirCertifie),
    }));
  return {
    reduced: !first('infos_assure'),
    nir: value(insured.nir),
    cleNir: value(insured.cleNIR),
    regime: [insured.codeRegime, insured.caisseGestionnaire, insured.centreGestionnaire].map(value).join(' '),
    beneficiaries,
    card: {
      nature: value(card.nature),
      generation: value(card.typeCarteOrvane),
      numEncarteur: value(card.numEncarteur),
      noSerieInterne: value(card.noSerieInterne),
      motherKey: value(card.nomCleMere),
      certificate: value(card.certificat),
    },
    ps: ps ? { id: value(ps.idPS), type: value(ps.typeIdPS) } : null,
  };
}
