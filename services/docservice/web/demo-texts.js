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
