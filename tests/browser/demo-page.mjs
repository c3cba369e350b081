// Drives the document service's demo page as a person would, through one of
// the cases below, and writes what happened to <folder>/result.json: for
// each page the requests it sent, the results it showed, the dialogs it
// raised, the files it downloaded (saved into the folder), the buttons left
// enabled, the keys it lists, what the case noted (times in ms since the
// epoch, texts) and any script errors. A case that needs the test to act in the middle
// prints "interrupt" and goes on when its standard input ends. With
// QEL_SHOTS_DIR set, screenshots of the steps go there.
//   node demo-page.mjs <page url> <case> <folder>
// The folder holds the documents the cases choose (a.pdf, b.pdf, a.ofd,
// broken.pdf, read-two-ways.ofd, locked.pdf, signed.pdf, foreign.ofd,
// large.pdf, just-over.pdf, near-limit.pdf, near-limit.ofd, changed.pdf,
// added-part.ofd); the key's PIN
// is QEL_TEST_PIN. The page's clock is in China's time zone.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from './chromium.mjs';

const [url, caseName, folder] = process.argv.slice(2);
const pin = process.env.QEL_TEST_PIN || '';
const shots = process.env.QEL_SHOTS_DIR;
const patience = { timeout: 60000 };

// Asks the test to interrupt the case (pull a key, stop the service) and
// waits until it closes our standard input.
async function interrupt() {
  console.log('interrupt');
  process.stdin.resume();
  await new Promise((resolve) => process.stdin.on('end', resolve));
}

// One tab of the demo page, with the requests its WebSocket sends.
class DemoPage {
  static async open(context, name) {
    const demo = new DemoPage(await context.newPage(), name);
    await demo.load(() => demo.page.goto(url));
    return demo;
  }

  constructor(page, name) {
    Object.assign(this, { page, name, sent: [], dialogs: [], downloads: [], problems: [], notes: {} });
    page.on('websocket', (socket) => socket.on('framesent', (frame) => this.sent.push(JSON.parse(frame.payload).req)));
    page.on('dialog', (dialog) => {
      this.dialogs.push(dialog.type());
      dialog.accept();
    });
    page.on('pageerror', (error) => this.problems.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') this.problems.push(message.text());
    });
  }

  // Waits for the page to list its keys after a load or reload.
  async load(navigate) {
    await navigate();
    await this.page.waitForSelector('#key option', { state: 'attached', ...patience });
    await this.idle();
  }

  async idle() {
    await this.page.waitForSelector('body[aria-busy="false"]', { state: 'attached', ...patience });
  }

  async choose(file, as) {
    await this.page.setInputFiles('#file', { name: as, mimeType: 'application/octet-stream', buffer: readFileSync(join(folder, file)) });
    await this.idle();
  }

  async typePin(text) {
    await this.page.fill('#pin', text);
  }

  async place(x = 200, y = 260) {
    await this.page.click('#page', { position: { x, y } });
  }

  async press(id) {
    await this.page.click(`#${id}`);
    await this.idle();
  }

  async download() {
    const [file] = await Promise.all([this.page.waitForEvent('download', patience), this.page.click('#download')]);
    const path = join(folder, `${this.name}-${file.suggestedFilename()}`);
    await file.saveAs(path);
    this.downloads.push({ name: file.suggestedFilename(), file: path });
    await this.idle();
  }

  async shot(name) {
    if (shots) await this.page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  }

  async outcome() {
    const results = await this.page.$$eval('#results li', (items) => items.map((item) => ({ text: item.textContent, kind: item.className })));
    const shown = await this.page.$eval('#page', (image) => image.hasAttribute('src'));
    const documentLine = await this.page.textContent('#document');
    const enabled = await this.page.$$eval('button:enabled', (buttons) => buttons.map((button) => button.id));
    const keys = await this.page.$$eval('#key option', (options) => options.map((option) => option.textContent));
    const { sent, dialogs, downloads, problems, notes } = this;
    return { sent, results, dialogs, downloads, problems, shown, document: documentLine, enabled, keys, notes };
  }
}

// Open a.pdf as contract.pdf with the PIN typed and the seal placed.
async function readyToSign(demo, file = 'a.pdf') {
  await demo.choose(file, 'contract.pdf');
  await demo.typePin(pin);
  await demo.place();
}

const cases = {
  // Save before any change, Sign, Verify before Save, then Download.
  async 'download-before-save'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.press('save');
    await demo.press('sign');
    await demo.press('verify');
    await demo.download();
    return [demo];
  },

  async 'double-click-sign'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.page.dblclick('#sign');
    await demo.idle();
    await demo.download();
    return [demo];
  },

  // Page A seals and saves contract.pdf, page B uploads another
  // contract.pdf and seals it, then A downloads, then B.
  async 'same-name'(context) {
    const first = await DemoPage.open(context, 'first');
    const second = await DemoPage.open(context, 'second');
    await readyToSign(first, 'a.pdf');
    await first.press('sign');
    await first.press('save');
    await readyToSign(second, 'b.pdf');
    await second.press('sign');
    await second.press('save');
    await first.download();
    await second.download();
    return [first, second];
  },

  async 'sign-save-sign-save-verify'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.shot('before-signing');
    await demo.press('sign');
    await demo.press('save');
    await demo.place(320, 420);
    await demo.press('sign');
    await demo.press('save');
    await demo.press('verify');
    await demo.shot('after-signing');
    await demo.page.click('#details summary');
    await demo.shot('protocol-log');
    await demo.download();
    return [demo];
  },

  async ofd(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.choose('a.ofd', 'contract.ofd');
    await demo.typePin(pin);
    await demo.place();
    await demo.press('sign');
    await demo.press('save');
    await demo.press('verify');
    await demo.download();
    return [demo];
  },

  async 'empty-pin'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.choose('a.pdf', 'contract.pdf');
    await demo.place();
    await demo.press('sign');
    await demo.press('unlock');
    return [demo];
  },

  // Reloads with a placed, unsaved seal, again once it is saved, and again
  // once the saved file was downloaded.
  async 'reload-unsaved'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.press('sign');
    await demo.load(() => demo.page.reload());
    let asked = demo.dialogs.length;
    await readyToSign(demo);
    await demo.press('sign');
    await demo.press('save');
    await demo.shot('saved-not-downloaded');
    await demo.load(() => demo.page.reload());
    demo.dialogs.push(`after save: ${demo.dialogs.length - asked} more`);
    asked = demo.dialogs.length;
    await readyToSign(demo);
    await demo.press('sign');
    await demo.download();
    await demo.load(() => demo.page.reload());
    demo.dialogs.push(`after download: ${demo.dialogs.length - asked} more`);
    return [demo];
  },

  // Sign, then Save in a later second than the seal was placed in.
  async 'signing-time'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.press('sign');
    demo.notes.placed = String(Date.now());
    await new Promise((resolve) => setTimeout(resolve, 1100 - (Number(demo.notes.placed) % 1000)));
    await demo.press('save');
    demo.notes.saved = String(Date.now());
    await demo.press('verify');
    await demo.download();
    return [demo];
  },

  // A PDF and an OFD package just under the service's limit, which their
  // seals take over it.
  async 'grown-past-limit'(context) {
    const pdf = await DemoPage.open(context, 'pdf');
    await readyToSign(pdf, 'near-limit.pdf');
    await pdf.press('sign');
    await pdf.download();
    const ofd = await DemoPage.open(context, 'ofd');
    await ofd.choose('near-limit.ofd', 'contract.ofd');
    await ofd.typePin(pin);
    await ofd.place();
    await ofd.press('sign');
    await ofd.press('download');
    await ofd.shot('ofd-past-limit');
    return [pdf, ofd];
  },

  // A sealed PDF edited after its seal, and a sealed OFD package with a
  // part added after its seal.
  async 'changed-after-sealing'(context) {
    const pdf = await DemoPage.open(context, 'pdf');
    await pdf.choose('changed.pdf', 'contract.pdf');
    await pdf.press('verify');
    await pdf.shot('changed-after-sealing');
    const ofd = await DemoPage.open(context, 'ofd');
    await ofd.choose('added-part.ofd', 'contract.ofd');
    await ofd.press('verify');
    await ofd.shot('ofd-part-added');
    return [pdf, ofd];
  },

  async 'wrong-pin'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.typePin(`${pin}0`);
    await demo.press('sign');
    await demo.shot('failure-message');
    return [demo];
  },

  // Three wrong PINs, then the right one, which waits: the pause counts
  // down.
  async 'pin-paused'(context) {
    const demo = await DemoPage.open(context, 'page');
    for (let i = 0; i < 3; i += 1) {
      await demo.typePin(`${pin}${i}`);
      await demo.press('unlock');
    }
    await demo.typePin(pin);
    await demo.press('unlock');
    await demo.shot('pin-paused');
    const first = await demo.page.textContent('#results li:last-child');
    await demo.page.waitForFunction((shown) => document.querySelector('#results li:last-child').textContent !== shown,
      first, patience);
    demo.notes.pauseShown = first;
    return [demo];
  },

  // A wrong PIN for K0002, which the test brought down to two tries of
  // which the service keeps one, then the right PIN.
  async 'second-key-wrong-pin'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.page.selectOption('#key', 'K0002');
    await demo.typePin(`${pin}0`);
    await demo.press('unlock');
    await demo.shot('last-try');
    await demo.typePin(pin);
    await demo.press('unlock');
    await demo.shot('tries-kept');
    return [demo];
  },

  // The right PIN for K0002, which the test locked or brought down to the
  // tries the service keeps, or whose PIN count the service lost.
  async 'second-key-pin'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.page.selectOption('#key', 'K0002');
    await demo.typePin(pin);
    await demo.press('unlock');
    await demo.shot('second-key-pin');
    return [demo];
  },

  // A key listed by the service and pulled before Sign.
  async 'key-absent'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.page.selectOption('#key', 'K0002');
    await interrupt();
    await demo.press('sign');
    return [demo];
  },

  // The service stops with a seal placed and not saved.
  async 'service-gone'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.press('sign');
    await interrupt();
    await demo.page.waitForSelector('#results li:has-text("gone")', patience);
    return [demo];
  },

  // Look for keys again, then open a seal: the keys keep their labels.
  async 'look-for-keys'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.press('refresh');
    await demo.typePin(pin);
    await demo.press('unlock');
    return [demo];
  },

  // An OFD sealed elsewhere: a trusted signer, a foreign one and a
  // signature of another kind.
  async 'foreign-ofd'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.choose('foreign.ofd', 'contract.ofd');
    await demo.press('verify');
    await demo.shot('foreign-ofd');
    return [demo];
  },

  // A file larger than the service takes is refused before it is sent;
  // so is one just over the limit.
  async 'too-large'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.choose('large.pdf', 'large.pdf');
    await demo.shot('too-large');
    const justOver = await DemoPage.open(context, 'just-over');
    await justOver.choose('just-over.pdf', 'just-over.pdf');
    return [demo, justOver];
  },

  // A document sealed by an issuer the service does not trust.
  async 'untrusted-issuer'(context) {
    const demo = await DemoPage.open(context, 'page');
    await demo.choose('signed.pdf', 'contract.pdf');
    await demo.press('verify');
    await demo.shot('untrusted-issuer');
    return [demo];
  },

  // A document whose certification signature allows no further seal.
  async 'locked-document'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo, 'locked.pdf');
    await demo.press('sign');
    return [demo];
  },

  // A document, then a file that does not open.
  async 'failed-open'(context) {
    const demo = await DemoPage.open(context, 'page');
    await readyToSign(demo);
    await demo.choose('broken.pdf', 'broken.pdf');
    const refused = await DemoPage.open(context, 'refused');
    await refused.choose('read-two-ways.ofd', 'contract.ofd');
    await refused.shot('refused-ofd');
    return [demo, refused];
  },
};

let status = 0;
const browser = await launchChromium({ timezoneId: 'Asia/Shanghai' });
try {
  if (!cases[caseName]) throw new Error(`no case ${caseName}`);
  const pages = await cases[caseName](browser.context);
  const outcome = {};
  for (const demo of pages) outcome[demo.name] = await demo.outcome();
  writeFileSync(join(folder, 'result.json'), JSON.stringify(outcome));
} catch (error) {
  console.error(String(error));
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);
