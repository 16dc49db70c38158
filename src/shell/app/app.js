// The page: files dropped or picked are converted one by one (two at a time)
// with the options chosen, each shown with its progress and then its result
// or its problem; "Download all" asks the server for one ZIP of those that
// converted.
import * as service from './service.js';
import { durationText, problemDetail, problemSentence, renamed, sizeText } from './words.js';

const parallel = 2;
const playable = new Set(['mp3', 'wav', 'ogg']);
const extensions = { mp3: 'mp3', wav: 'wav', ogg: 'ogg', silk: 'silk' };
const rates = {
  silk: [8000, 12000, 16000, 24000],
  other: [8000, 16000, 22050, 24000, 32000, 44100, 48000],
};
const bitrates = {
  mp3: [16000, 24000, 48000, 64000, 96000, 128000, 192000],
  ogg: [12000, 16000, 24000, 32000, 48000, 64000],
  silk: [10000, 16000, 20000, 32000, 40000],
  wav: [],
};

const $ = (selector) => document.querySelector(selector);
const items = [];
let running = 0;
let tokenReady = Promise.resolve();
let releaseToken = () => {};

function choices() {
  const form = $('#options');
  const seconds = Number(form.max_seconds.value);
  return {
    to: form.to.value,
    rate: form.rate.value,
    bitrate: form.bitrate.value,
    silk: form.to.value === 'silk' ? form.silk.value : '',
    max_ms: seconds > 0 ? String(Math.round(seconds * 1000)) : '',
  };
}

function fillSelect(select, values, defaultLabel, label) {
  const kept = select.value;
  select.replaceChildren(new Option(defaultLabel, ''));
  for (const value of values) select.add(new Option(label(value), String(value)));
  select.value = values.map(String).includes(kept) ? kept : '';
  select.disabled = values.length === 0;
}

function showOptionsFor(to) {
  fillSelect($('#rate'), to === 'silk' ? rates.silk : rates.other, '24 kHz (default)', (v) => `${v / 1000} kHz`);
  fillSelect($('#bitrate'), bitrates[to], to === 'wav' ? 'not for WAV' : 'default',
    (v) => `${v / 1000} kbit/s`);
  $('#variant').disabled = to !== 'silk';
}

// One list entry per file, from the page's template.
function addItem(file) {
  const element = $('#file-item').content.firstElementChild.cloneNode(true);
  element.querySelector('.file-name').textContent = file.name;
  $('#file-list').append(element);
  $('.results-head').hidden = false;
  const item = { file, element, state: 'waiting' };
  items.push(item);
  return item;
}

function setState(item, state, words) {
  item.state = state;
  item.element.dataset.state = state;
  item.element.querySelector('.file-state').textContent = words;
  $('#download-all').disabled = !items.some((each) => each.state === 'done');
}

function showResult(item, answer, options) {
  // The person's own name for the file, not the server's safe one: the
  // browser makes it safe for their disk.
  const name = renamed(item.file.name, extensions[options.to]);
  const milliseconds = Number(answer.headers('Audio-Duration-Ms'));
  const element = item.element;
  const url = URL.createObjectURL(answer.blob);
  if (answer.headers('Audio-Duration-Ms') !== null) {
    element.dataset.durationMs = String(milliseconds);
    element.querySelector('.duration').textContent = durationText(milliseconds);
  } else {
    element.querySelector('.duration').textContent = 'length unknown';
  }
  element.querySelector('.size').textContent = sizeText(answer.blob.size);
  const link = element.querySelector('.download');
  link.href = url;
  link.download = name;
  link.textContent = `Download ${name}`;
  if (playable.has(options.to)) {
    const audio = document.createElement('audio');
    audio.controls = true;
    audio.preload = 'metadata';
    audio.src = url;
    element.querySelector('.outcome').prepend(audio);
  }
  element.querySelector('.outcome').hidden = false;
  setState(item, 'done', `Converted to ${options.to.toUpperCase()}`);
}

function showProblem(item, problem) {
  const element = item.element;
  element.querySelector('.problem-words').textContent = problemSentence(problem);
  element.querySelector('.problem-detail').textContent = problemDetail(problem);
  element.querySelector('.problem').hidden = false;
  element.dataset.code = problem.code || '';
  setState(item, 'failed', 'Failed');
  if (problem.status === 401) askForToken();
}

async function convertItem(item) {
  await tokenReady;
  const options = choices();
  const progress = item.element.querySelector('progress');
  setState(item, 'converting', 'Converting…');
  const answer = await service.convert(item.file, options, (share) => { progress.value = share; });
  progress.value = 1;
  progress.hidden = true;
  item.options = options;
  if (answer.ok) showResult(item, answer, options);
  else showProblem(item, answer.problem);
}

function pump() {
  while (running < parallel) {
    const next = items.find((item) => item.state === 'waiting');
    if (!next) return;
    running += 1;
    next.state = 'queued';
    convertItem(next).finally(() => { running -= 1; pump(); });
  }
}

function addFiles(files) {
  for (const file of files) addItem(file);
  pump();
}

async function downloadAll() {
  const done = items.filter((item) => item.state === 'done');
  const state = $('#download-all-state');
  const options = choices();
  state.hidden = false;
  state.dataset.state = 'making';
  state.textContent = `Making one ZIP of ${done.length} files…`;
  $('#download-all').disabled = true;
  const answer = await service.convertMany(done.map((item) => item.file), options, () => {});
  $('#download-all').disabled = false;
  if (!answer.ok) {
    state.dataset.state = 'failed';
    state.textContent = `${problemSentence(answer.problem)} ${problemDetail(answer.problem)}`;
    return;
  }
  const name = `voice-messages-${options.to}.zip`;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(answer.blob);
  link.download = name;
  link.textContent = `Download ${name} again`;
  state.replaceChildren(`${name}: ${sizeText(answer.blob.size)}. `, link);
  state.dataset.state = 'done';
  link.click();
}

function askForToken() {
  $('#token-state').hidden = true;
  $('#token-form').hidden = false;
  $('#token-input').focus();
}

function acceptToken(event) {
  event.preventDefault();
  service.token.set($('#token-input').value.trim());
  $('#token-input').value = '';
  $('#token-form').hidden = true;
  $('#token-state').hidden = false;
  releaseToken();
}

async function startToken() {
  const { token_required: required } = await service.settings();
  if (!required || service.token.get()) {
    $('#token-state').hidden = !required;
    return;
  }
  tokenReady = new Promise((resolve) => { releaseToken = resolve; });
  askForToken();
}

function watchDrops() {
  const zone = $('#drop-zone');
  // A file dropped beside the zone must not make the browser open it instead.
  for (const name of ['dragover', 'drop']) document.addEventListener(name, (event) => event.preventDefault());
  zone.addEventListener('dragenter', () => zone.classList.add('over'));
  zone.addEventListener('dragleave', (event) => {
    if (!zone.contains(event.relatedTarget)) zone.classList.remove('over');
  });
  zone.addEventListener('drop', (event) => {
    zone.classList.remove('over');
    addFiles(event.dataTransfer.files);
  });
  $('#file-input').addEventListener('change', (event) => {
    addFiles(event.target.files);
    event.target.value = '';
  });
}

function start() {
  const form = $('#options');
  showOptionsFor(choices().to);
  form.addEventListener('change', (event) => {
    if (event.target.name === 'to') showOptionsFor(event.target.value);
  });
  form.addEventListener('submit', (event) => event.preventDefault());
  $('#token-form').addEventListener('submit', acceptToken);
  $('#token-change').addEventListener('click', askForToken);
  $('#download-all').addEventListener('click', downloadAll);
  watchDrops();
  startToken();
}

start();
