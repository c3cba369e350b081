// A page's connection to the document service: one WebSocket, requests sent
// as JSON objects and answered in order (the service handles one frame at a
// time and answers each request at most once); pushes go to a listener. The
// socket lives in a worker (connection-worker.js), which also makes the
// requests' JSON and Base64 and reads the replies', so that a large
// document never holds up the page.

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
      const worker = new Worker(new URL('./connection-worker.js', import.meta.url), { type: 'module' });
      worker.onmessage = ({ data }) => {
        if (data.type === 'open') resolve(new DocService(worker));
        else reject(new Error(`cannot reach the document service at ${url}`));
      };
      worker.postMessage({ type: 'connect', url });
    });
  }

  constructor(worker) {
    this.worker = worker;
    this.open = true;
    this.pending = new Map(); // request id -> { resolve, reject, onProgress }
    this.lastId = 0;
    this.onpush = null;
    this.onclose = null;
    worker.onmessage = ({ data }) => this.received(data);
  }

  received(data) {
    const request = this.pending.get(data.id);
    if (data.type === 'push') {
      if (this.onpush) this.onpush(data.message);
    } else if (data.type === 'progress') {
      if (request && request.onProgress) request.onProgress(data.fraction);
    } else if (data.type === 'reply') {
      this.pending.delete(data.id);
      if (data.gone) request.reject(new ServiceGone());
      else if (data.reply.error) request.reject(new Error(data.reply.error.trim()));
      else request.resolve(data.reply);
    } else if (data.type === 'closed') {
      this.open = false;
      for (const { reject } of this.pending.values()) reject(new ServiceGone());
      this.pending.clear();
      if (this.onclose) this.onclose();
    }
  }

  // The reply of {"req": req, ...keys}; an {"error"} reply rejects, and so
  // does a closed connection (ServiceGone). Options:
  //   encode: {key: Uint8Array}, sent as the key's Base64 (the bytes are
  //     handed to the worker and are empty afterwards);
  //   decode: a key of the reply whose Base64 comes back as a Uint8Array;
  //   onProgress(fraction): follows the making of the request; 1 when it
  //     is being sent.
  request(req, keys = {}, { encode = {}, decode, onProgress } = {}) {
    if (!this.open) return Promise.reject(new ServiceGone());
    return new Promise((resolve, reject) => {
      const id = ++this.lastId;
      this.pending.set(id, { resolve, reject, onProgress });
      const buffers = Object.fromEntries(Object.entries(encode).map(([key, bytes]) => [key, bytes.buffer]));
      this.worker.postMessage({ type: 'request', id, req, keys, encode: buffers, decode, follow: Boolean(onProgress) },
        Object.values(buffers));
    });
  }

  close() {
    this.worker.postMessage({ type: 'close' });
  }
}
