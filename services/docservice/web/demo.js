// The demo page: a document goes into the service's transfer folder under a
// name of this upload's own, is opened there, sealed where the person
// clicks, saved, verified and downloaded back, through the document
// service's commands. One request at a time: every control waits while one
// is out.
import { DocService, ServiceGone } from './qel-client.js';
import { holderOf, keyRefusal, pinPause, signedName, tooLarge, unreadable, verdict } from './demo-texts.js';

const dpi = 96; // page images; the seal box is given in page units
const defaultSealPoints = 113; // 40 mm, until the seal's own size is known
const $ = (id) => document.getElementById(id);

const state = {
  service: null,
  folder: '',
  maxTransferFile: 0, // the largest file the service takes (bytes), 0: not known
  gone: false,
  busy: false,
  seals: new Map(), // key serial -> { name, points } once its PIN opened it
  // The open document.
  name: '',
  transferName: '',
  fileId: '',
  ofd: false,
  pages: 0,
  page: 1,
  point: null, // the seal's centre in page points
  names: new Set(), // its signature names, as the service lists them
  placedAs: new Map(), // listed name -> the name this page placed it as (an OFD lists its seals by number)
  unsaved: false, // seals placed since the last save
  saved: false, // a save wrote this page's seals
  downloaded: false, // the last save's file was downloaded
};

function log(text) {
  const item = document.createElement('li');
  item.textContent = text;
  $('log').append(item);
}

// kind: 'good', 'bad' or 'note'. The line shown, for a text that changes.
function result(text, kind) {
  const item = document.createElement('li');
  item.textContent = text;
  item.className = kind;
  $('results').append(item);
  item.scrollIntoView({ block: 'nearest' });
  return item;
}

// A pause after too many wrong PINs, counted down in its line.
function pauseResult(failed, sn, seconds) {
  const end = Date.now() + seconds * 1000;
  const item = result('', 'bad');
  const show = () => {
    const left = Math.max(0, Math.ceil((end - Date.now()) / 1000));
    item.textContent = `${failed}: ${pinPause(sn, left)}`;
    if (left === 0) clearInterval(timer);
  };
  const timer = setInterval(show, 1000);
  show();
}

// text: what runs; fraction: 0..1, or null while the amount is unknown.
function progress(text, fraction = null) {
  $('progress').hidden = text === undefined;
  $('progressText').textContent = text || '';
  if (fraction === null) $('bar').removeAttribute('value');
  else $('bar').value = fraction;
}

async function ask(req, keys, options) {
  const reply = await state.service.request(req, keys, options);
  log(`${req}: code ${reply.code}`);
  return reply;
}

function enable() {
  document.body.setAttribute('aria-busy', String(state.busy));
  const idle = !state.busy && !state.gone;
  const open = idle && state.fileId !== '';
  for (const id of ['refresh', 'key', 'file']) $(id).disabled = !idle;
  $('unlock').disabled = !idle || $('key').value === '';
  $('sign').disabled = !open || !state.point || $('key').value === '';
  $('save').disabled = !open;
  $('verify').disabled = !open;
  $('download').disabled = !open || !(state.unsaved || state.saved);
  $('previous').disabled = !open || state.page <= 1;
  $('next').disabled = !open || state.page >= state.pages;
}

// Runs one action with every control disabled; failures end up in the
// results, prefixed with what did not happen.
function action(failed, run) {
  return async (...args) => {
    if (state.busy || state.gone) return;
    state.busy = true;
    enable();
    try {
      await run(...args);
    } catch (error) {
      result(`${failed}: ${error.message}`, 'bad');
    } finally {
      state.busy = false;
      progress();
      enable();
    }
  };
}

// The key's holder and serial: the label stays as listed once its seal opens.
function keyLabel(sn, subject) {
  return `${holderOf(subject) || 'seal'} (key ${sn})`;
}

async function listKeys() {
  progress('looking for keys');
  const reply = await ask('ws_ListUKey');
  const select = $('key');
  const chosen = select.value;
  select.replaceChildren();
  for (const key of reply.list || []) {
    const option = document.createElement('option');
    option.value = key.sn;
    option.title = key.sealSubject;
    option.textContent = keyLabel(key.sn, key.sealSubject);
    select.append(option);
  }
  if (chosen) select.value = chosen;
  const found = Array.from(select.options, (option) => option.textContent);
  if (!found.length) result('no key found: plug in a key, then look again', 'bad');
  else result(`${found.length} key(s) found: ${found.join(', ')}`, 'good');
}

function sealPoints() {
  const seal = state.seals.get($('key').value);
  return seal ? seal.points : defaultSealPoints;
}

// The seal's size from its picture: pixels at the picture's own resolution,
// or at 600 dpi when it states none (as the service's seal boxes take it).
function pointsOf(imageInfo) {
  if (!Array.isArray(imageInfo) || !(imageInfo[0] > 0)) return defaultSealPoints;
  const resolution = imageInfo[2] > 0 ? imageInfo[2] : 600;
  return (imageInfo[0] * 72) / resolution;
}

// Opens the chosen key's seal with the PIN: true when it opened. An empty
// PIN is refused here and never reaches the key.
async function openSeal(failed) {
  const sn = $('key').value;
  const pin = $('pin').value;
  if (pin === '') {
    result(`${failed}: type the key's PIN first`, 'bad');
    return false;
  }
  const reply = await ask('ws_GetUKey', { sn, pin });
  if (reply.code !== 1) {
    if (reply.pinWait > 0) pauseResult(failed, sn, reply.pinWait);
    else result(`${failed}: ${keyRefusal(sn, reply)}`, 'bad');
    return false;
  }
  state.seals.set(sn, { name: reply.sealName || sn, points: pointsOf(reply.imageInfo) });
  drawBox();
  return true;
}

async function unlock() {
  const sn = $('key').value;
  if (await openSeal('seal not opened')) result(`key ${sn} opened: its seal is "${state.seals.get(sn).name}"`, 'good');
}

function clearDocument(label) {
  Object.assign(state, { name: '', transferName: '', fileId: '', ofd: false, pages: 0, page: 1, point: null,
    names: new Set(), placedAs: new Map(), unsaved: false, saved: false, downloaded: false });
  $('page').removeAttribute('src');
  $('box').hidden = true;
  $('pageLabel').textContent = 'no document';
  $('document').textContent = label;
}

async function showPage() {
  const reply = await ask('ws_GetPageImage', { fileId: state.fileId, page: state.page, dpi });
  if (reply.code === 1) $('page').src = `data:image/png;base64,${reply.image}`;
  $('pageLabel').textContent = `page ${state.page} of ${state.pages}`;
  state.point = null;
  drawBox();
  return reply.code === 1;
}

// A name of this upload's own in the transfer folder, so that no other page
// reaches it by the document's name.
function transferName(ofd) {
  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0'));
  return `${token.join('')}${ofd ? '.ofd' : '.pdf'}`;
}

async function openDocument(file) {
  $('results').replaceChildren();
  clearDocument(`opening ${file.name}`);
  const ofd = /\.ofd$/i.test(file.name);
  if (state.maxTransferFile && file.size > state.maxTransferFile) {
    $('document').textContent = `${file.name} was not opened`;
    return result(tooLarge(file.name, file.size, state.maxTransferFile), 'bad');
  }
  const name = transferName(ofd);
  progress(`reading ${file.name}`);
  const up = await ask('ws_TransFileUp', { file: name }, {
    encode: { fileData: new Uint8Array(await file.arrayBuffer()) },
    onProgress: (fraction) => (fraction < 1 ? progress(`preparing ${file.name}`, fraction) : progress(`sending ${file.name}`)),
  });
  if (up.code !== 1) {
    $('document').textContent = `${file.name} was not opened`;
    return result(`${file.name} could not be stored by the service (too large, or its folder is full)`, 'bad');
  }
  progress(`opening ${file.name}`);
  const opened = await ask('ws_OpenFile', { file: `${state.folder}/${name}` });
  if (opened.code !== 1) {
    $('document').textContent = `${file.name} was not opened`;
    const why = opened.msg || 'it is not a PDF or OFD document the service can read';
    return result(`${file.name} did not open: ${why}`, 'bad');
  }
  Object.assign(state, { name: file.name, transferName: name, fileId: opened.fileId, ofd, pages: opened.pageCnt });
  state.names = await listedNames();
  const seals = state.names.size ? `, ${state.names.size} seal(s) already` : '';
  $('document').textContent = `${file.name}: ${opened.pageCnt} page(s)${seals}`;
  await showPage();
}

async function listedNames() {
  const fields = await ask('ws_ListSignField', { fileId: state.fileId });
  return new Set((fields.list || []).map((field) => field.sname));
}

// The name a signature is shown by: as this page placed it, else as listed
// (an OFD's seals are numbered).
function sealLabel(listed) {
  const placed = state.placedAs.get(listed);
  if (placed && placed !== listed) return `${placed} (seal ${listed})`;
  return placed || (state.ofd ? `seal ${listed}` : listed);
}

function drawBox() {
  const box = $('box');
  box.hidden = !state.point;
  if (!state.point) return;
  const image = $('page');
  const scale = image.clientWidth / image.naturalWidth; // screen pixels per image pixel
  const centre = { x: (state.point.x * dpi * scale) / 72, y: (state.point.y * dpi * scale) / 72 };
  const side = (sealPoints() * dpi * scale) / 72;
  Object.assign(box.style, { left: `${centre.x - side / 2}px`, top: `${centre.y - side / 2}px`,
    width: `${side}px`, height: `${side}px` });
}

function placeSeal(event) {
  if (!state.fileId || state.busy || state.gone) return;
  const image = $('page');
  const scale = image.naturalWidth / image.clientWidth;
  state.point = { x: (event.offsetX * scale * 72) / dpi, y: (event.offsetY * scale * 72) / dpi };
  drawBox();
  enable();
}

// The seal box around the chosen point, in the units the sign call takes:
// PDF points, OFD millimetres.
function sealBox() {
  const half = sealPoints() / 2;
  const units = state.ofd ? 25.4 / 72 : 1;
  const { x, y } = state.point;
  return [x - half, y - half, x + half, y + half].map((v) => Math.round(v * units));
}

function newSealName() {
  const taken = new Set([...state.names, ...state.placedAs.values()]);
  let n = state.names.size + 1;
  while (taken.has(`DemoSeal${n}`)) n += 1;
  return `DemoSeal${n}`;
}

async function sign() {
  const failed = 'not sealed';
  if (!state.fileId) return result(`${failed}: no document is open (choose a file first)`, 'bad');
  if (!(await openSeal(failed))) return;
  const sname = newSealName();
  const reply = await ask('ws_Sign', { fileId: state.fileId, list: [{ sn: $('key').value, pin: $('pin').value,
    page: state.page, pageTo: state.page, sname, rc: sealBox() }] });
  if (reply.code < 1 && reply.msg) return result(`${failed}: the service refused it: ${reply.msg}`, 'bad');
  if (reply.code < 1) {
    // The PIN opened the seal: either the service lost the document or the
    // document refused the seal.
    const stillOpen = await showPage();
    return result(stillOpen ? `${failed}: the document did not take the seal there`
      : `${failed}: the document is no longer open in the service (open it again)`, 'bad');
  }
  // The service lists the new seal under its own name (an OFD's by number).
  const listed = await listedNames();
  for (const name of listed) if (!state.names.has(name)) state.placedAs.set(name, sname);
  state.names = listed;
  state.unsaved = true;
  // The service's page images draw PDF seals; an OFD seal is in the file
  // for OFD readers, not in this preview.
  result(state.ofd ? `${sname} placed: save to sign it (OFD seals show in OFD readers, not in this preview)`
    : `${sname} placed: save to sign it`, 'note');
  await showPage();
}

// False when there was nothing to save or the save failed.
async function save() {
  if (!state.unsaved) {
    result(`nothing to save: no seal was placed since the document was ${state.saved ? 'saved' : 'opened'}`, 'note');
    return false;
  }
  progress(`saving ${state.name}`);
  const reply = await ask('ws_SaveFile', { fileId: state.fileId });
  if (reply.code !== 1) {
    // The service names the cause it knows: a key pulled before the save.
    result(reply.msg ? `not saved: ${reply.msg}; the file is as it was` : 'not saved: the file is as it was', 'bad');
    return false;
  }
  Object.assign(state, { unsaved: false, saved: true, downloaded: false });
  // What a connection put in the transfer folder goes when it closes.
  result(`saved ${state.name} with its seals; the service keeps the saved file only until you leave or reload ` +
    'this page: Download it to keep it', 'good');
  await showPage();
  return true;
}

async function verify() {
  if (state.unsaved) return result('not verified: the document is not saved yet (a placed seal is signed when you save)', 'note');
  progress('verifying');
  const checked = await ask('ws_Verify', { fileId: state.fileId, sn: $('key').value });
  const list = checked.list || [];
  if (!list.length) {
    return result(checked.code > 0 ? 'the seals could not be checked' : 'no seal to verify in this document', 'bad');
  }
  for (const entry of list) {
    const { text, good } = verdict(entry, sealLabel(entry.sname), state.ofd);
    result(text, good ? 'good' : 'bad');
  }
}

// A PDF comes back as the open document's own file, which its seals may
// have taken beyond the largest file the service transfers; the service
// reads an OFD package back from the transfer folder only.
async function download() {
  if (state.unsaved && !(await save())) return result('not downloaded: only a saved document is downloaded', 'bad');
  progress(`fetching ${state.name}`);
  const reply = state.ofd
    ? await ask('ws_TransFileDown', { file: state.transferName }, { decode: 'fileData' })
    : await ask('ws_DownloadPDF', { fileId: state.fileId }, { decode: 'fileData' });
  if (reply.code !== 1) return result(`not downloaded: ${unreadable(state.ofd, state.maxTransferFile)}`, 'bad');
  const name = signedName(state.name, state.ofd);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([reply.fileData], { type: state.ofd ? 'application/ofd' : 'application/pdf' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  state.downloaded = true;
  result(`downloaded ${name}`, 'good');
}

function serviceGone() {
  const lost = state.unsaved ? ': the seal placed since the last save is lost (place it again once the service is back)' : '';
  state.gone = true;
  state.unsaved = false; // nothing the page could still save
  result(`the document service is gone (stopped or restarted)${lost}; start it, then reload this page`, 'bad');
  enable();
}

async function start() {
  const demo = await (await fetch('demo.json')).json();
  state.folder = demo.transferFolder;
  state.maxTransferFile = Number(demo.maxTransferFile) || 0;
  state.service = await DocService.connect();
  state.service.onclose = serviceGone;
  $('refresh').onclick = action('no keys listed', listKeys);
  $('key').onchange = () => { drawBox(); enable(); };
  $('unlock').onclick = action('seal not opened', unlock);
  $('file').onchange = action('not opened', () => $('file').files.length && openDocument($('file').files[0]));
  $('sheet').onclick = placeSeal;
  $('sign').onclick = action('not sealed', sign);
  $('save').onclick = action('not saved', save);
  $('verify').onclick = action('not verified', verify);
  $('download').onclick = action('not downloaded', download);
  $('previous').onclick = action('page not shown', () => { state.page -= 1; return showPage(); });
  $('next').onclick = action('page not shown', () => { state.page += 1; return showPage(); });
  // Leaving loses a seal placed since the save, and the saved file itself
  // when it was not downloaded.
  window.addEventListener('beforeunload', (event) => {
    if (!state.gone && (state.unsaved || (state.saved && !state.downloaded))) event.preventDefault();
  });
  await action('no keys listed', listKeys)();
}

start().catch((error) => {
  result(error instanceof ServiceGone ? error.message : `the page could not start: ${error.message}`, 'bad');
});
