// The document service's WebSocket for qel-client.js, off the page's main
// thread. Messages from the page:
//   {type: "connect", url}
//   {type: "request", id, req, keys, encode: {key: ArrayBuffer}, decode, follow}
//   {type: "close"}
// and to it: {type: "open"}, {type: "progress", id, fraction} while a
// followed request is made (1: it is being sent), {type: "reply", id, reply}
// (the decoded key as a Uint8Array) or {type: "reply", id, gone: true},
// {type: "push", message}, {type: "closed"}.
let socket = null;
const waiting = []; // { id, decode } of the requests sent, in order

const alphabet = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const padding = 61; // '='

const reportEvery = 3 << 20; // input bytes between progress reports, a multiple of 3

// Base64 through a table into bytes, read back as one text: many times
// faster than building a text for btoa. report(fraction) follows the work.
function toBase64(buffer, report) {
  const bytes = new Uint8Array(buffer);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    if (i % reportEvery === 0) report(i / bytes.length);
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = alphabet[n >>> 18];
    out[o++] = alphabet[(n >>> 12) & 63];
    out[o++] = alphabet[(n >>> 6) & 63];
    out[o++] = alphabet[n & 63];
  }
  if (i < bytes.length) {
    const two = i + 1 < bytes.length;
    const n = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out[o++] = alphabet[n >>> 18];
    out[o++] = alphabet[(n >>> 12) & 63];
    out[o++] = two ? alphabet[(n >>> 6) & 63] : padding;
    out[o++] = padding;
  }
  return new TextDecoder('latin1').decode(out);
}

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function connect(url) {
  socket = new WebSocket(url);
  socket.onopen = () => self.postMessage({ type: 'open' });
  socket.onclose = () => {
    for (const { id } of waiting.splice(0)) self.postMessage({ type: 'reply', id, gone: true });
    self.postMessage({ type: 'closed' });
  };
  socket.onmessage = (event) => received(JSON.parse(event.data));
}

function received(message) {
  if (message.msg === 'MsgBroadcast') {
    self.postMessage({ type: 'push', message });
    return;
  }
  const request = waiting.shift();
  if (!request) return;
  const { id, decode } = request;
  if (decode && typeof message[decode] === 'string') {
    try {
      message[decode] = fromBase64(message[decode]);
    } catch {
      message.error = `the reply's "${decode}" is not Base64`;
    }
  }
  const bytes = decode && message[decode] instanceof Uint8Array ? [message[decode].buffer] : [];
  self.postMessage({ type: 'reply', id, reply: message }, bytes);
}

function send({ id, req, keys, encode, decode, follow }) {
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    self.postMessage({ type: 'reply', id, gone: true });
    return;
  }
  const report = (fraction) => {
    if (follow) self.postMessage({ type: 'progress', id, fraction });
  };
  for (const [key, buffer] of Object.entries(encode)) keys[key] = toBase64(buffer, report);
  report(1);
  waiting.push({ id, decode });
  socket.send(JSON.stringify({ req, ...keys }));
}

self.onmessage = ({ data }) => {
  if (data.type === 'connect') connect(data.url);
  else if (data.type === 'request') send(data);
  else if (data.type === 'close' && socket) socket.close();
};
