// Base64 for qel-client.js, off the page's main thread: "encode" turns an
// ArrayBuffer into text, "decode" text into an ArrayBuffer (handed back, not
// copied).
function encode(bytes) {
  const chunks = [];
  for (let i = 0; i < bytes.length; i += 0x8000) chunks.push(String.fromCharCode(...bytes.subarray(i, i + 0x8000)));
  return btoa(chunks.join(''));
}

function decode(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes.buffer;
}

self.onmessage = ({ data: { id, op, value } }) => {
  try {
    if (op === 'encode') {
      self.postMessage({ id, value: encode(new Uint8Array(value)) });
    } else {
      const buffer = decode(value);
      self.postMessage({ id, value: buffer }, [buffer]);
    }
  } catch (error) {
    self.postMessage({ id, error: `the file's Base64 could not be ${op}d: ${error.message}` });
  }
};
