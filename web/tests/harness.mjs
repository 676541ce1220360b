// What the browser tests share: frysetunnel serve started on a free port, and Debian's
// Chromium, headless, on a profile of its own that never reaches beyond this machine.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import puppeteer from 'puppeteer-core';

export const frysetunnel = process.env.FRYSETUNNEL ?? 'frysetunnel';

// Chromium from the CHROMIUM setting, else from PATH.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not on PATH under this name
    }
  }
  throw new Error('Chromium not found: install Debian\'s chromium or set CHROMIUM to its path');
}

// Starts `frysetunnel serve --port 0 ARGS` and resolves with its base URL once it has
// printed the address it listens on. Its history is kept in memory unless ARGS name a
// store, and its home and data directories are temporary ones, so that no test reads or
// writes the user's own store.
export async function startServer(args = []) {
  const home = mkdtempSync(join(tmpdir(), 'frysetunnel-home-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') };
  const store = args.includes('--store') ? [] : ['--no-store'];
  const child = spawn(frysetunnel, ['serve', '--port', '0', ...store, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env,
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`frysetunnel serve exited with ${code}`)));
    lines.once('line', (line) => {
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(line);
      if (match) resolve(match[0]);
      else reject(new Error(`no address in: ${line}`));
    });
  });
  return {
    url,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGINT');
      const code = await exited;
      rmSync(home, { recursive: true, force: true });
      return code;
    },
  };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'frysetunnel-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Everything a page reports as going wrong: console errors, uncaught exceptions,
// answers with an error status and requests that failed. Chromium reports a fetch
// whose body was read to its end through a stream reader as aborted (the stream of
// a run), so an abort alone is no failure: a lost connection or a refused one is.
export function watchProblems(page) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`status ${r.status()}: ${r.request().method()} ${r.url()}`); });
  page.on('requestfailed', (r) => {
    if (r.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
  });
  return problems;
}

// The summary that `frysetunnel run --json -` gives for the scenario in `toml`.
export function cliSummary(tomlFile) {
  const out = execFileSync(frysetunnel, ['run', tomlFile, '--json', '-', '--quiet'], { encoding: 'utf8' });
  return JSON.parse(out);
}
