// A page's connection to the document service: one WebSocket, requests sent
// as JSON objects and answered in order (the service handles one frame at a
// time and answers each request at most once); pushes go to a listener.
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
    socket.onmessage = (event) => this.received(JSON.parse(event.data));
    socket.onclose = () => {
      for (const { reject } of this.waiting.splice(0)) reject(new Error('the document service closed the connection'));
    };
  }

  received(message) {
    if (message.msg === 'MsgBroadcast') {
      if (this.onpush) this.onpush(message);
      return;
    }
    const next = this.waiting.shift();
    if (next) next.resolve(message);
  }

  // The reply of {"req": req, ...keys}; an {"error"} reply rejects.
  request(req, keys = {}) {
    return new Promise((resolve, reject) => {
      this.waiting.push({
        resolve: (reply) => (reply.error ? reject(new Error(reply.error.trim())) : resolve(reply)),
        reject,
      });
      this.socket.send(JSON.stringify({ req, ...keys }));
    });
  }

  close() {
    this.socket.close();
  }
}

// Base64 of a file's bytes and back, for "fileData" and "image".
export function bytesToBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function base64ToBytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}
