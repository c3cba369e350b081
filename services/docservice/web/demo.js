// The demo page: a document goes into the service's transfer folder, is
// opened there, sealed where the person clicks, saved, verified and
// downloaded back, through the document service's commands.
import { DocService, base64ToBytes, bytesToBase64 } from './qel-client.js';

const dpi = 96; // page images; the seal box is given in page units
const sealPoints = 113; // a 40 mm seal
const $ = (id) => document.getElementById(id);

const state = { service: null, folder: '', name: '', fileId: '', pages: 0, page: 1, box: null, ofd: false, seals: 0 };

function log(text) {
  const item = document.createElement('li');
  item.textContent = text;
  $('log').append(item);
  item.scrollIntoView({ block: 'nearest' });
}

function result(text, good) {
  const item = document.createElement('li');
  item.textContent = text;
  item.className = good ? 'good' : 'bad';
  $('results').append(item);
}

async function ask(req, keys) {
  const reply = await state.service.request(req, keys);
  log(`${req}: code ${reply.code}`);
  return reply;
}

function enable() {
  const open = state.fileId !== '';
  for (const id of ['save', 'verify', 'download']) $(id).disabled = !open;
  $('sign').disabled = !open || !state.box || $('key').value === '';
  $('previous').disabled = !open || state.page <= 1;
  $('next').disabled = !open || state.page >= state.pages;
}

async function listKeys() {
  $('refresh').disabled = true;
  const reply = await ask('ws_ListUKey');
  const select = $('key');
  select.replaceChildren();
  for (const key of reply.list || []) {
    const option = document.createElement('option');
    option.value = key.sn;
    option.textContent = `${key.sn} (${key.sealSubject})`;
    select.append(option);
  }
  if (!select.options.length) log('no key found: is the demo key provisioned?');
  $('refresh').disabled = false;
  enable();
}

async function showPage() {
  const reply = await ask('ws_GetPageImage', { fileId: state.fileId, page: state.page, dpi });
  if (reply.code === 1) $('page').src = `data:image/png;base64,${reply.image}`;
  $('pageLabel').textContent = `page ${state.page} of ${state.pages}`;
  state.box = null;
  $('box').hidden = true;
  enable();
}

async function openDocument(file) {
  $('results').replaceChildren();
  const bytes = new Uint8Array(await file.arrayBuffer());
  state.name = file.name;
  state.ofd = file.name.toLowerCase().endsWith('.ofd');
  const up = await ask('ws_TransFileUp', { file: file.name, fileData: bytesToBase64(bytes) });
  if (up.code !== 1) return result(`${file.name} could not be sent to the service`, false);
  const opened = await ask('ws_OpenFile', { file: `${state.folder}/${file.name}` });
  if (opened.code !== 1) return result(`${file.name} did not open`, false);
  Object.assign(state, { fileId: opened.fileId, pages: opened.pageCnt, page: 1 });
  $('document').textContent = `${file.name}: ${opened.pageCnt} page(s)`;
  await showPage();
}

// The seal box around the click, in the units the sign call takes: PDF
// points, OFD millimetres.
function placeSeal(event) {
  if (!state.fileId) return;
  const image = $('page');
  const scale = image.naturalWidth / image.clientWidth;
  const x = event.offsetX * scale * 72 / dpi, y = event.offsetY * scale * 72 / dpi;
  const half = sealPoints / 2;
  state.box = [x - half, y - half, x + half, y + half];
  const box = $('box');
  const side = sealPoints * dpi / 72 / scale;
  Object.assign(box.style, { left: `${event.offsetX - side / 2}px`, top: `${event.offsetY - side / 2}px`,
    width: `${side}px`, height: `${side}px` });
  box.hidden = false;
  enable();
}

async function sign() {
  const units = state.ofd ? 25.4 / 72 : 1;
  const rc = state.box.map((v) => Math.round(v * units));
  state.seals += 1;
  const reply = await ask('ws_Sign', { fileId: state.fileId, list: [{ sn: $('key').value, pin: $('pin').value,
    page: state.page, pageTo: state.page, sname: `DemoSeal${state.seals}`, rc }] });
  // The service's page images draw PDF seals; an OFD seal is in the file
  // for OFD readers, not in this preview.
  const sealed = state.ofd ? 'sealed: save to finish it (OFD seals show in OFD readers, not in this preview)'
    : 'sealed: save to finish the signature';
  result(reply.code === 1 ? sealed : 'not sealed (check the PIN)', reply.code === 1);
  await showPage();
}

async function save() {
  const reply = await ask('ws_SaveFile', { fileId: state.fileId });
  result(reply.code === 1 ? `saved ${state.name}` : 'not saved: the file is as it was', reply.code === 1);
  await showPage();
}

async function verify() {
  const reply = await ask('ws_Verify', { fileId: state.fileId, sn: $('key').value });
  if (!reply.list || reply.list.length === 0) return result('no signature to verify (sign and save first)', false);
  for (const entry of reply.list) {
    const good = entry.verify === 1 && entry.edits === 0;
    result(`${entry.sname}: ${entry.verify === 1 ? 'signature valid' : 'signature INVALID'}, ` +
      `${entry.edits ? 'changed after signing' : 'unchanged since signing'}`, good);
  }
}

async function download() {
  const reply = await ask('ws_TransFileDown', { file: state.name });
  if (reply.code !== 1) return result('nothing to download', false);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([base64ToBytes(reply.fileData)]));
  link.download = state.name;
  link.click();
  URL.revokeObjectURL(link.href);
}

function guarded(action) {
  return async (...args) => {
    try {
      await action(...args);
    } catch (error) {
      result(String(error.message || error), false);
    }
  };
}

async function start() {
  state.folder = (await (await fetch('demo.json')).json()).transferFolder;
  state.service = await DocService.connect();
  $('refresh').onclick = guarded(listKeys);
  $('key').onchange = enable;
  $('file').onchange = guarded(() => $('file').files.length && openDocument($('file').files[0]));
  $('sheet').onclick = placeSeal;
  $('sign').onclick = guarded(sign);
  $('save').onclick = guarded(save);
  $('verify').onclick = guarded(verify);
  $('download').onclick = guarded(download);
  $('previous').onclick = guarded(() => { state.page -= 1; return showPage(); });
  $('next').onclick = guarded(() => { state.page += 1; return showPage(); });
  await listKeys();
}

guarded(start)();
