// What the demo page says about keys, files and verification results.

// The organisation named in a key's subject ("o=" an 18-character code, then
// the name), else the signer's common name ("cn=" a 13-character seal code,
// then the name); "" when the subject has neither.
export function holderOf(subject) {
  const part = (key, skip) => {
    const found = new RegExp(`(?:^|,)\\s*${key}=([^,]*)`, 'i').exec(subject || '');
    return found ? found[1].slice(skip).trim() : '';
  };
  return part('o', 18) || part('cn', 13);
}

// "contract.pdf" -> "contract-signed.pdf"; the extension says the kind.
export function signedName(name, ofd) {
  return `${name.replace(/\.(pdf|ofd)$/i, '')}-signed.${ofd ? 'ofd' : 'pdf'}`;
}

const mib = 2 ** 20;
const tenthsOf = (bytes) => Math.round((bytes / mib) * 10);

// A size in MiB, with a tenth where it is not whole.
function sizeText(bytes) {
  const value = bytes / mib;
  return Number.isInteger(value) ? `${value} MiB` : `${(tenthsOf(bytes) / 10).toFixed(1)} MiB`;
}

// Why a chosen file was not sent, with what to do; a file that rounds to
// the limit is said to be just over it.
export function tooLarge(name, bytes, limit) {
  const size = tenthsOf(bytes) <= tenthsOf(limit) ? `just over ${sizeText(limit)}` : sizeText(bytes);
  return `${name} was not sent: it is ${size}, and the service takes files of at most ${sizeText(limit)}: ` +
    'choose a smaller file, or ask whoever runs the service to raise its limit';
}

const pad = (n) => String(n).padStart(2, '0');

// An ISO 8601 signing time in this page's time zone, "2024-06-15 20:00:00
// (UTC+08:00)"; a time stored without a zone as it stands.
export function timeText(iso) {
  if (!iso) return '';
  const when = new Date(iso);
  if (!/(Z|[+-]\d\d:\d\d)$/.test(iso) || Number.isNaN(when.getTime())) return iso.replace('T', ' ');
  const east = -when.getTimezoneOffset();
  const zone = `UTC${east < 0 ? '-' : '+'}${pad(Math.floor(Math.abs(east) / 60))}:${pad(Math.abs(east) % 60)}`;
  return `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())} ` +
    `${pad(when.getHours())}:${pad(when.getMinutes())}:${pad(when.getSeconds())} (${zone})`;
}

// Why ws_Verify could not check a signature ("why" of its entry).
const unchecked = {
  noValue: 'it holds no signature value yet',
  unreadable: 'it is not a seal signature this service can read (another kind of signature, or an older form of seal)',
  notCheckable: 'the service could not check it',
};

// "; sealed by Demo Signer (Demo Organisation) on 2024-06-15 20:00:00
// (UTC+08:00)", as much of it as the entry tells.
function sealedBy(entry) {
  const who = entry.signer ? ` by ${entry.signer}` : '';
  const when = entry.signTime ? ` on ${timeText(entry.signTime)}` : '';
  return who || when ? `; sealed${who}${when}` : '';
}

// Why the service gave no saved file back: an OFD package is read from the
// transfer folder, which gives no file beyond its limit (limit, bytes; 0:
// not known).
export function unreadable(ofd, limit) {
  if (!ofd || !limit) return 'the service could not read the saved file';
  return `the service could not read the saved file back: it gives back no file larger than ${sizeText(limit)}, ` +
    'and the seals may have taken the file past that';
}

// What the person can do about a seal that is not all good.
const advice = {
  untrusted: 'check that the signer named here is the one you expect; if so, ask whoever runs this service ' +
    'whether to trust the issuer of its seal, else ask the sender who issued it',
  changed: 'the seal vouches only for the document as it was when sealed: ask the sender what was changed since, ' +
    'or for the document as sealed',
  invalid: 'do not rely on this document: ask the sender for it again',
};

// One entry of ws_Verify ({"sname", "intact", "trusted", "edits", "signer",
// "signTime", "why" when it was not checked}) of a PDF or, with ofd, an OFD
// package, under the name the page shows for it: the text shown and whether
// it is all good. A seal whose issuer is not trusted can still match its
// document: the two are said apart. An OFD seal is not checked against a
// package changed after it ("intact" 0 with "edits" 1): that is a change,
// not a signature that fails.
export function verdict(entry, name = entry.sname, ofd = false) {
  const by = sealedBy(entry);
  if (entry.why !== undefined) {
    return { text: `${name}: NOT CHECKED: ${unchecked[entry.why] || unchecked.notCheckable}${by}`, good: false };
  }
  const changed = entry.edits === 1;
  const packageChanged = ofd && changed && entry.intact !== 1;
  const invalid = entry.intact !== 1 && !packageChanged;
  const document = changed ? 'the document was changed after this seal' : 'the document is unchanged since this seal';
  const todo = invalid ? advice.invalid : changed ? advice.changed : '';
  if (entry.trusted !== 1) {
    return { text: `${name}: the seal's issuer is not trusted (its certificate does not lead to a trust root of this service); ` +
      `${invalid ? 'its signature does not match the document' : document}${by}: ` +
      `${advice.untrusted}${todo ? `; ${todo}` : ''}`, good: false };
  }
  if (packageChanged) {
    return { text: `${name}: changed after sealing: parts of the package were added or changed after this seal${by}: ` +
      todo, good: false };
  }
  if (invalid) return { text: `${name}: signature INVALID: it does not match the document${by}: ${todo}`, good: false };
  if (changed) return { text: `${name}: signature valid; ${document}${by}: ${todo}`, good: false };
  return { text: `${name}: signature valid; ${document}${by}`, good: true };
}

// A pause after too many wrong PINs, with the seconds left of it.
export function pinPause(sn, seconds) {
  if (seconds <= 0) return `too many wrong PINs: the wait is over: type the PIN of key ${sn} again`;
  return `too many wrong PINs: key ${sn} takes a PIN again in ${seconds} s; unplugging the key and plugging it in ` +
    'again ends the wait at once';
}

// At one try left the next wrong PIN locks the key for good.
const lastTry = 'the next wrong PIN locks the key for good: if you are not sure of the PIN, ask whoever issued ' +
  'the key before you try';

// Why a key gave no seal, from the keys of a refusing reply: none of them
// for a key that is not plugged in (the reply holds "code" only), "pinWait"
// for a pause after too many wrong PINs (pinPause, counted down by the
// page), "pinGuardDown" for a service that cannot count wrong PINs,
// "pinPromptOnly" (with "pinHeld") for a key down to the tries the service
// keeps, "errCode" 0x0A000025 for a locked key and the other PIN codes with
// "retries" for a wrong PIN.
export function keyRefusal(sn, reply) {
  if (reply.sn === undefined) return `key ${sn} is not plugged in (look for keys again)`;
  if (reply.pinWait > 0) return pinPause(sn, reply.pinWait);
  if (reply.pinGuardDown === 1) return guardDown(sn);
  // A page is never the person at a PIN prompt: a held key is past its reach.
  if (reply.pinPromptOnly === 1 || reply.pinHeld === 1) return keptTries(sn, reply.retries);
  if (reply.errCode === 0x0A000025 || (reply.errCode >= 0x0A000024 && reply.errCode <= 0x0A000027 && reply.retries === 0)) {
    return `the key ${sn} is locked: it takes no PIN any more; ask whoever issued it to unlock it`;
  }
  if (reply.errCode >= 0x0A000024 && reply.errCode <= 0x0A000027) {
    if (reply.retries === 1) return `wrong PIN for key ${sn}: ${triesLeft(1)}: ${lastTry}`;
    return `wrong PIN for key ${sn}` + (Number.isInteger(reply.retries) ? `: ${triesLeft(reply.retries)}` : '');
  }
  return `key ${sn} did not open its seal` +
    (reply.errCode ? ` (error 0x${reply.errCode.toString(16).toUpperCase().padStart(8, '0')})` : '');
}

const triesLeft = (n) => `${n} ${n === 1 ? 'try' : 'tries'} left`;

// The tries the service keeps go only to a PIN the person at the key types
// into the desktop signing program's prompt, once after the key is plugged
// in again; no page ever passes them.
function keptTries(sn, left) {
  const kept = `key ${sn} has only ${triesLeft(left)}: to keep it from locking, this page can no longer send it a ` +
    'PIN: unplug the key, plug it in again and type the PIN into the PIN prompt the desktop signing program then ' +
    'shows on this computer';
  return left === 1 ? `${kept}; ${lastTry}` : `${kept}, or, if you are not sure of the PIN, ask whoever issued the key`;
}

// The service sends no PIN it cannot count, so the key cannot lock.
function guardDown(sn) {
  return `no PIN was sent to key ${sn}: the service cannot keep count of wrong PINs (its runtime folder is full, ` +
    'read-only or removed, or another program holds the count), and it sends no PIN it cannot count: free some ' +
    'disk space and try again; if that does not help, log out and in again, or ask whoever runs the service to ' +
    'restart it';
}
