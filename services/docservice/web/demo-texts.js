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

// 64 MiB, 1.5 MB, 900 KB: a size as a person reads it (binary units where
// the limit is one).
export function sizeText(bytes) {
  const mib = bytes / 2 ** 20;
  if (Number.isInteger(mib)) return `${mib} MiB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.ceil(bytes / 1e3)} KB`;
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

// One entry of ws_Verify ({"sname", "intact", "trusted", "edits", "signer",
// "signTime", "why" when it was not checked}) under the name the page shows
// for it: the text shown and whether it is all good. A seal whose issuer is
// not trusted can still match its document: the two are said apart.
export function verdict(entry, name = entry.sname) {
  const by = sealedBy(entry);
  if (entry.why !== undefined) {
    return { text: `${name}: NOT CHECKED: ${unchecked[entry.why] || unchecked.notCheckable}${by}`, good: false };
  }
  const matches = entry.intact === 1;
  const changed = entry.edits === 1;
  const document = changed ? 'the document was changed after this seal' : 'the document is unchanged since this seal';
  if (entry.trusted !== 1) {
    return { text: `${name}: the seal's issuer is not trusted (its certificate does not lead to a trust root of this service); ` +
      `${matches ? document : 'its signature does not match the document'}${by}`, good: false };
  }
  if (!matches) return { text: `${name}: signature INVALID: it does not match the document${by}`, good: false };
  return { text: `${name}: signature valid; ${document}${by}`, good: !changed };
}

// Why a key gave no seal, from the keys of a refusing reply: none of them
// for a key that is not plugged in (the reply holds "code" only), "pinWait"
// for a pause after too many wrong PINs, "pinHeld" for a key the service
// keeps its last tries, "errCode" 0x0A000025 for a locked key and the other
// PIN codes with "retries" for a wrong PIN.
export function keyRefusal(sn, reply) {
  const tries = (n) => `${n} ${n === 1 ? 'try' : 'tries'} left`;
  if (reply.sn === undefined) return `key ${sn} is not plugged in (look for keys again)`;
  if (reply.pinWait > 0) return `too many wrong PINs: wait ${reply.pinWait} s, then type the PIN of key ${sn} again`;
  if (reply.pinHeld === 1) {
    return `key ${sn} has only ${tries(reply.retries)}: to keep it from locking, the service passes it no PIN ` +
      'until you unplug the key and plug it in again';
  }
  if (reply.errCode === 0x0A000025 || (reply.errCode >= 0x0A000024 && reply.errCode <= 0x0A000027 && reply.retries === 0)) {
    return `the key ${sn} is locked: it takes no PIN any more; ask whoever issued it to unlock it`;
  }
  if (reply.errCode >= 0x0A000024 && reply.errCode <= 0x0A000027) {
    return `wrong PIN for key ${sn}` + (Number.isInteger(reply.retries) ? `: ${tries(reply.retries)}` : '');
  }
  return `key ${sn} did not open its seal` +
    (reply.errCode ? ` (error 0x${reply.errCode.toString(16).toUpperCase().padStart(8, '0')})` : '');
}

