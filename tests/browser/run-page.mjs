// Opens a page in Debian's Chromium, headless, with a fresh profile, waits
// until the page leaves its outcome in window.testResult and writes that as
// JSON to a file; with a third argument, also a PNG of the page.
//   node run-page.mjs <url> <result.json> [page.png] [width]x[height]
import { writeFileSync } from 'node:fs';
import { launchChromium } from './chromium.mjs';

const [url, resultFile, pictureFile, size = '1280x900'] = process.argv.slice(2);
if (!url || !resultFile) {
  console.error('usage: run-page.mjs <url> <result.json> [page.png] [WxH]');
  process.exit(2);
}
const [width, height] = size.split('x').map(Number);

let status = 0;
const browser = await launchChromium({ width, height });
try {
  const page = browser.context.pages()[0] || (await browser.context.newPage());
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(url);
  await page.waitForFunction(() => window.testResult !== undefined, null, { timeout: 120000 });
  const result = await page.evaluate(() => window.testResult);
  result.pageProblems = problems;
  writeFileSync(resultFile, JSON.stringify(result));
  if (pictureFile) await page.screenshot({ path: pictureFile, fullPage: true });
} catch (error) {
  console.error(String(error));
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);
