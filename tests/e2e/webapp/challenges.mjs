// The challenges this server issued, each usable once, for a few minutes. The service
// echoes the request's INDEX in the posted form, so the index names the challenge.
import { randomBytes, randomInt } from 'node:crypto';

export class Challenges {
  constructor({ lifetimeMs = 5 * 60 * 1000, max = 1000 } = {}) {
    this.lifetimeMs = lifetimeMs;
    this.max = max;
    this.issued = new Map(); // index -> { challenge, expires }
  }

  // A fresh { index, challenge }: the index is 9 decimal digits (the service keeps at
  // most 9 characters and echoes digits as they are), the challenge 16 random bytes in
  // upper-case hexadecimal.
  issue(now = Date.now()) {
    this.prune(now);
    while (this.issued.size >= this.max) this.issued.delete(this.issued.keys().next().value);
    let index;
    do index = String(randomInt(100000000, 1000000000));
    while (this.issued.has(index));
    const challenge = randomBytes(16).toString('hex').toUpperCase();
    this.issued.set(index, { challenge, expires: now + this.lifetimeMs });
    return { index, challenge };
  }

  // The challenge issued under `index`, removed so it serves once; null when unknown,
  // already used or expired.
  take(index, now = Date.now()) {
    const entry = this.issued.get(index);
    if (!entry) return null;
    this.issued.delete(index);
    return entry.expires >= now ? entry.challenge : null;
  }

  prune(now) {
    for (const [index, entry] of this.issued) if (entry.expires < now) this.issued.delete(index);
  }
}
