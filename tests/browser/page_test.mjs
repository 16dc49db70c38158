// Drives Debian's Chromium through the page at /v1/app of a running service,
// as a person would use it. Run by tests/scripts/browser_page_test.sh.
//   node page_test.mjs open ORIGIN VOICES_DIR DOWNLOADS_DIR
//   node page_test.mjs guarded ORIGIN VOICES_DIR TOKEN
// VOICES_DIR holds SILK voice messages and broken.silk. With PAGE_SCREENSHOTS
// set, the open run also writes screenshots there. Every wait has a deadline.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import puppeteer from 'puppeteer-core';

const [mode, origin, voicesDir, extra] = process.argv.slice(2);
const deadline = 120_000;
const broken = 'broken.silk';
const voices = readdirSync(voicesDir).filter((name) => name !== broken).sort();

async function openBrowser() {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-default-apps'],
  });
}

// Every request the page makes, and every console message of level error.
function watch(page) {
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push({ text: message.text(), url: message.location().url || '' });
  });
  page.on('pageerror', (error) => seen.errors.push({ text: String(error), url: '' }));
  return seen;
}

// Errors other than the browser's own note of a refusal the test provoked:
// the conversion of the file named `name` answered with one of `statuses`.
function unexpectedErrors(seen, name, statuses) {
  const provoked = `/v1/convert?${new URLSearchParams({ to: 'mp3', name })}`;
  return seen.errors.filter(({ text, url }) => !(url.endsWith(provoked) &&
    statuses.some((status) => text.includes(`status of ${status}`))));
}

function foreignRequests(seen) {
  return seen.requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:') &&
    !url.startsWith('data:'));
}

// Drops files on the drop zone as a drag from the desktop does.
async function dropFiles(page, names) {
  const files = names.map((name) => ({ name, base64: readFileSync(join(voicesDir, name)).toString('base64') }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of list) {
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    }
    const zone = document.querySelector('#drop-zone');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, files);
}

async function untilSettled(page, count) {
  await page.waitForFunction((n) => {
    const entries = [...document.querySelectorAll('#file-list .file')];
    return entries.length === n && entries.every((entry) => ['done', 'failed'].includes(entry.dataset.state));
  }, { timeout: deadline }, count);
}

// What the page shows for each file, by its name.
async function entries(page) {
  return page.$$eval('#file-list .file', (list) => Object.fromEntries(list.map((entry) => {
    const audio = entry.querySelector('audio');
    return [entry.querySelector('.file-name').textContent, {
      state: entry.dataset.state,
      durationMs: entry.dataset.durationMs === undefined ? null : Number(entry.dataset.durationMs),
      durationText: entry.querySelector('.duration').textContent,
      problem: entry.querySelector('.problem').hidden ? '' : entry.querySelector('.problem').textContent.trim(),
      download: entry.querySelector('.download').getAttribute('download'),
      hasAudio: audio !== null,
    }];
  })));
}

async function probe(name, token) {
  const headers = token ? { Authorization: `Bearer ${token}` } : {};
  const answer = await fetch(`${origin}/v1/probe`, { method: 'POST', body: readFileSync(join(voicesDir, name)), headers });
  assert.equal(answer.status, 200, `probe of ${name}: ${await answer.clone().text()}`);
  return answer.json();
}

const stem = (name) => name.replace(/\.[^.]*$/, '');

async function downloadedZip(page, click) {
  const directory = extra;
  mkdirSync(directory, { recursive: true });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: directory, eventsEnabled: true });
  let suggested = '';
  let completed = false;
  session.on('Browser.downloadWillBegin', (event) => { suggested = event.suggestedFilename; });
  session.on('Browser.downloadProgress', (event) => { completed ||= event.state === 'completed'; });
  await click();
  await page.waitForFunction(() => ['done', 'failed'].includes(document.querySelector('#download-all-state').dataset.state),
    { timeout: deadline });
  const said = await page.$eval('#download-all-state', (element) => element.textContent);
  assert.equal(await page.$eval('#download-all-state', (element) => element.dataset.state), 'done', said);
  for (const end = Date.now() + deadline; !completed; await new Promise((resolve) => setTimeout(resolve, 50))) {
    assert.ok(Date.now() < end, 'the ZIP was not saved within the deadline');
  }
  return { name: suggested, path: join(directory, readdirSync(directory).find((file) => file.endsWith('.zip'))) };
}

// Names and the manifest of a ZIP, read by Python's zipfile.
function zipContents(path) {
  const script = 'import json, sys, zipfile\n' +
    'z = zipfile.ZipFile(sys.argv[1])\n' +
    'names = z.namelist()\n' +
    'manifest = json.loads(z.read("manifest.json")) if "manifest.json" in names else None\n' +
    'print(json.dumps({"names": names, "manifest": manifest, "sizes": {i.filename: i.file_size for i in z.infolist()}}))';
  return JSON.parse(execFileSync('python3', ['-c', script, path]).toString());
}

async function screenshots(page, directory) {
  mkdirSync(directory, { recursive: true });
  await page.evaluate(() => document.activeElement?.blur());
  const shapes = [
    { name: 'desktop', viewport: { width: 1280, height: 900 } },
    { name: 'phone', viewport: { width: 390, height: 844, deviceScaleFactor: 2 } },
  ];
  for (const shape of shapes) {
    for (const scheme of ['light', 'dark']) {
      await page.setViewport(shape.viewport);
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      await page.screenshot({ path: join(directory, `page-${shape.name}-${scheme}.png`), fullPage: true });
    }
  }
  await page.emulateMediaFeatures([]);
  await page.setViewport({ width: 1280, height: 900 });
}

describe(`the page at ${origin}/v1/app`, { skip: mode !== 'open' }, () => {
  let browser, page, seen, shown;
  const probed = {};

  before(async () => {
    browser = await openBrowser();
    page = await browser.newPage();
    seen = watch(page);
    const answer = await page.goto(`${origin}/v1/app`, { waitUntil: 'load', timeout: deadline });
    assert.equal(answer.status(), 200);
    assert.match(answer.headers()['content-security-policy'] || '', /default-src 'none'/);
    for (const name of voices) probed[name] = await probe(name);
    await dropFiles(page, [...voices, broken]);
    await untilSettled(page, voices.length + 1);
    shown = await entries(page);
  });
  after(async () => { await browser?.close(); });

  it('says in one line what it does and that files stay with this server', async () => {
    const line = await page.$eval('#tagline', (element) => element.textContent);
    assert.match(line, /convert/i);
    assert.match(line, /only to this server/);
  });

  it('reaches the file input from the keyboard', async () => {
    await page.evaluate(() => document.activeElement?.blur());
    let focused = '';
    for (let presses = 0; presses < 30 && focused !== 'file-input'; presses++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement?.id || '');
    }
    assert.equal(focused, 'file-input');
  });

  it('shows each voice message converted, with the duration the probe measures', () => {
    for (const name of voices) {
      const entry = shown[name];
      assert.equal(entry.state, 'done', `${name}: ${entry.problem}`);
      assert.ok(Math.abs(entry.durationMs - probed[name].duration_ms) <= 20,
        `${name}: the page shows ${entry.durationMs} ms, the probe says ${probed[name].duration_ms} ms`);
      assert.match(entry.durationText, /\d s$/);
      assert.equal(entry.download, `${stem(name)}.mp3`);
    }
  });

  it('plays each conversion: its audio loads and lasts what the probe says', async () => {
    for (const name of voices) {
      assert.ok(shown[name].hasAudio, `${name} has no player: ${shown[name].problem}`);
      const handle = await page.evaluateHandle((wanted) => [...document.querySelectorAll('#file-list .file')]
        .find((entry) => entry.querySelector('.file-name').textContent === wanted).querySelector('audio'), name);
      await page.waitForFunction((audio) => audio && audio.readyState >= 2, { timeout: deadline }, handle);
      const seconds = await page.evaluate((audio) => audio.duration, handle);
      assert.ok(Math.abs(seconds - probed[name].duration_ms / 1000) <= 0.1,
        `${name}: the player says ${seconds} s, the probe ${probed[name].duration_ms} ms`);
    }
  });

  it('shows the broken file its problem in words, while the others succeed', () => {
    const entry = shown[broken];
    assert.equal(entry.state, 'failed');
    assert.match(entry.problem, /could not be decoded|not an audio format/);
    assert.equal(entry.hasAudio, false);
  });

  it('gives one ZIP of the converted files with a manifest for "Download all"', async () => {
    assert.equal(await page.$eval('#download-all', (button) => button.disabled), false, '"Download all" is not offered');
    const zip = await downloadedZip(page, () => page.click('#download-all'));
    const contents = zipContents(zip.path);
    const audio = contents.names.filter((name) => name !== 'manifest.json').sort();
    assert.deepEqual(audio, voices.map((name) => `${stem(name)}.mp3`).sort());
    assert.ok(contents.names.includes('manifest.json'), `entries: ${contents.names}`);
    assert.ok(audio.every((name) => contents.sizes[name] > 0));
    const listed = contents.manifest.files;
    assert.equal(listed.length, voices.length, JSON.stringify(listed));
    for (const name of voices) {
      const file = listed.find((each) => each.name === `${stem(name)}.mp3`);
      assert.equal(file?.outcome, 'converted', JSON.stringify(listed));
      assert.ok(Math.abs(file.duration_ms - probed[name].duration_ms) <= 20, JSON.stringify(file));
    }
    assert.equal(zip.name, 'voice-messages-mp3.zip');
  });

  it('asks nothing of another origin and logs no error', () => {
    assert.deepEqual(foreignRequests(seen), []);
    assert.ok(seen.requests.some((url) => url.startsWith(`${origin}/v1/convert?`)), 'no conversion was asked');
    assert.deepEqual(unexpectedErrors(seen, broken, [415, 422]), []);
  });

  it('writes its screenshots when asked', { skip: !process.env.PAGE_SCREENSHOTS }, async () => {
    await screenshots(page, process.env.PAGE_SCREENSHOTS);
  });
});

describe(`the page at ${origin}/v1/app with a token set`, { skip: mode !== 'guarded' }, () => {
  const secret = extra;
  const [voice] = voices;
  let browser, page, seen;

  before(async () => {
    browser = await openBrowser();
    page = await browser.newPage();
    seen = watch(page);
    await page.goto(`${origin}/v1/app`, { waitUntil: 'load', timeout: deadline });
  });
  after(async () => { await browser?.close(); });

  async function enterToken(text) {
    await page.waitForSelector('#token-form:not([hidden])', { timeout: deadline });
    await page.type('#token-input', text);
    await page.click('#token-form button[type="submit"]');
  }

  it('asks for the token, and shows a wrong one refused', async () => {
    await enterToken(`${secret}-wrong`);
    await dropFiles(page, [voice]);
    await untilSettled(page, 1);
    const entry = (await entries(page))[voice];
    assert.equal(entry.state, 'failed');
    assert.match(entry.problem, /refused the token/);
    assert.ok(await page.$('#token-form:not([hidden])'), 'the page does not ask again');
  });

  it('converts with the right token, kept for the tab across a reload', async () => {
    await page.evaluate(() => document.querySelector('#token-input').value = '');
    await enterToken(secret);
    await dropFiles(page, [voice]);
    await untilSettled(page, 2);
    const states = await page.$$eval('#file-list .file', (list) => list.map((entry) => entry.dataset.state));
    assert.deepEqual(states, ['failed', 'done']);
    await page.reload({ waitUntil: 'load', timeout: deadline });
    await page.waitForSelector('#token-state:not([hidden])', { timeout: deadline });
    assert.ok(await page.$('#token-form[hidden]'));
    assert.equal(await page.evaluate(() => sessionStorage.getItem('silkbridge-token')), secret);
  });

  it('asks nothing of another origin and logs no error but the refusal', () => {
    assert.deepEqual(foreignRequests(seen), []);
    assert.deepEqual(unexpectedErrors(seen, voice, [401]), []);
  });
});
