// A page's connection to the document service: one WebSocket, requests sent
// as JSON objects and answered in order (the service handles one frame at a
// time and answers each request at most once); pushes go to a listener.

// The connection is closed: the service stopped, restarted or dropped it.
export class ServiceGone extends Error {
  constructor() {
    super('the document service is gone (stopped or restarted)');
    this.name = 'ServiceGone';
  }
}

export class DocService {
  static connect(url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/websocket`) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      socket.onopen = () => resolve(new DocService(socket));
      socket.onerror = () => reject(new Error(`cannot reach the document service at ${url}`));
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.waiting = [];
    this.onpush = null;
    this.onclose = null;
    socket.onmessage = (event) => this.received(JSON.parse(event.data));
    socket.onclose = () => {
      for (const { reject } of this.waiting.splice(0)) reject(new ServiceGone());
      if (this.onclose) this.onclose();
    };
  }

  get open() {
    return this.socket.readyState === WebSocket.OPEN;
  }

  received(message) {
    if (message.msg === 'MsgBroadcast') {
      if (this.onpush) this.onpush(message);
      return;
    }
    const next = this.waiting.shift();
    if (next) next.resolve(message);
  }

  // The reply of {"req": req, ...keys}; an {"error"} reply rejects, and so
  // does a closed connection (ServiceGone). onSent(fraction) follows a
  // large request out of the page.
  request(req, keys = {}, { onSent } = {}) {
    if (!this.open) return Promise.reject(new ServiceGone());
    return new Promise((resolve, reject) => {
      this.waiting.push({
        resolve: (reply) => (reply.error ? reject(new Error(reply.error.trim())) : resolve(reply)),
        reject,
      });
      const text = JSON.stringify({ req, ...keys });
      this.socket.send(text);
      if (onSent) this.followSending(text.length, onSent);
    });
  }

  // The socket's send buffer drains as the frame goes out.
  followSending(total, onSent) {
    const timer = setInterval(() => {
      const left = this.socket.bufferedAmount;
      onSent(Math.max(0, 1 - left / total));
      if (left === 0 || !this.open) clearInterval(timer);
    }, 100);
  }

  close() {
    this.socket.close();
  }
}

// Base64 of a file's bytes and back, for "fileData", done by a worker so
// that a large document does not freeze the page.
let base64Worker = null;
const base64Jobs = new Map();
let lastBase64Job = 0;

function base64Job(op, value, transfer) {
  if (!base64Worker) {
    base64Worker = new Worker(new URL('./base64-worker.js', import.meta.url), { type: 'module' });
    base64Worker.onmessage = ({ data }) => {
      const job = base64Jobs.get(data.id);
      base64Jobs.delete(data.id);
      if (data.error) job.reject(new Error(data.error));
      else job.resolve(data.value);
    };
  }
  return new Promise((resolve, reject) => {
    const id = ++lastBase64Job;
    base64Jobs.set(id, { resolve, reject });
    base64Worker.postMessage({ id, op, value }, transfer);
  });
}

// The bytes (a Uint8Array) are handed over to the worker and are empty
// afterwards.
export function encodeBase64(bytes) {
  return base64Job('encode', bytes.buffer, [bytes.buffer]);
}

export async function decodeBase64(text) {
  return new Uint8Array(await base64Job('decode', text, []));
}
