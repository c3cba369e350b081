// Debian's Chromium, headless, with a fresh profile that goes when it closes.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const flags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// A browser context of its own profile, in the time zone given (else the
// machine's); close() ends the browser and removes the profile.
export async function launchChromium({ width = 1280, height = 900, timezoneId } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'qel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QEL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: flags,
    viewport: { width, height },
    acceptDownloads: true,
    timezoneId,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
