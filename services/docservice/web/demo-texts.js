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

// One entry of ws_Verify ({"sname", "intact", "trusted", "edits"}): the
// text shown and whether it is all good. A seal whose issuer is not trusted
// can still match its document: the two are said apart.
export function verdict(entry) {
  const matches = entry.intact === 1;
  const changed = entry.edits === 1;
  const document = changed ? 'the document was changed after this seal' : 'the document is unchanged since this seal';
  if (entry.trusted !== 1) {
    return { text: `${entry.sname}: the seal's issuer is not trusted (its certificate does not lead to a trust root of this service); ` +
      (matches ? document : 'its signature does not match the document'), good: false };
  }
  if (!matches) return { text: `${entry.sname}: signature INVALID: it does not match the document`, good: false };
  return { text: `${entry.sname}: signature valid; ${document}`, good: !changed };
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

