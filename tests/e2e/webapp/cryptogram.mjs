// The card's cryptogram over our challenge, checked as the online service would: an
// AES-CMAC with the card's symmetric key over the challenge bytes, computed by OpenSSL.
// A generation-2 card signs with its SIGAMO2 key (16 bytes of MAC in the token) when it
// has one, else with its SIG-AMO key (the first 8 bytes).
import { readFileSync } from 'node:fs';
import { timingSafeEqual } from 'node:crypto';
import { run } from './token.mjs';

// The AES keys of a simulated card image: its "[key NAME]" sections' "aes = .." lines.
export function cardKeys(cardFile) {
  const keys = [];
  let section = null;
  for (const raw of readFileSync(cardFile, 'latin1').split('\n')) {
    const line = raw.trim();
    const header = /^\[key ([^\]]+)\]$/.exec(line);
    if (header) {
      section = header[1];
      continue;
    }
    if (line.startsWith('[')) section = null;
    const aes = /^aes\s*=\s*([0-9A-Fa-f ]+)$/.exec(line);
    if (section && aes) {
      const hex = aes[1].replace(/\s+/g, '');
      if (hex.length === 32) keys.push({ card: cardFile.split('/').pop(), name: section, hex: hex.toUpperCase() });
    }
  }
  return keys;
}

export async function cmacHex(keyHex, data) {
  const result = await run(
    'openssl',
    ['mac', '-cipher', 'AES-128-CBC', '-macopt', `hexkey:${keyHex}`, 'CMAC'],
    data,
  );
  if (result.code !== 0) throw new Error(`openssl mac failed: ${result.stderr.toString().trim()}`);
  return result.stdout.toString().trim().toUpperCase();
}

// { verified, key } for the token's certificate (upper-case hex) over the challenge
// (hex text), trying each known card key.
export async function checkCryptogram(certificate, challengeHex, keys) {
  if (!/^[0-9A-F]+$/.test(certificate) || (certificate.length !== 16 && certificate.length !== 32)) {
    return { verified: false, reason: 'the token holds no cryptogram of a known length' };
  }
  const data = Buffer.from(challengeHex, 'hex');
  const expected = Buffer.from(certificate, 'hex');
  for (const key of keys) {
    const mac = Buffer.from(await cmacHex(key.hex, data), 'hex').subarray(0, expected.length);
    if (mac.length === expected.length && timingSafeEqual(mac, expected)) return { verified: true, key };
  }
  return {
    verified: false,
    reason: keys.length ? 'no known card key gives this cryptogram' : 'no card key is known to this server',
  };
}
