// What the page says to a person: problems in plain words, durations and
// sizes as people read them.

const problemWords = {
  bad_parameter: 'An option was not accepted.',
  unauthorized: 'The server refused the token.',
  payload_too_large: 'The file is larger than this server accepts.',
  unsupported_media_type: 'This is not an audio format the server reads.',
  undecodable_audio: 'The file could not be decoded: it may be damaged or cut short.',
  audio_too_long: 'The recording is longer than the limit set in the options.',
  insufficient_storage: 'The server is out of disk space. Try again later.',
  tool_timeout: 'The conversion took too long and was stopped.',
  internal_error: 'The server failed unexpectedly. Try again later.',
  unreachable: 'The server could not be reached.',
};

const statusWords = {
  401: problemWords.unauthorized,
  413: problemWords.payload_too_large,
  415: problemWords.unsupported_media_type,
  422: problemWords.undecodable_audio,
};

export function problemSentence(problem) {
  return problemWords[problem.code] || statusWords[problem.status] ||
    `The conversion failed (status ${problem.status}).`;
}

// The server's own words, unless they only repeat the title.
export function problemDetail(problem) {
  if (!problem.detail || problem.detail === problem.title) return '';
  const detail = problem.detail.charAt(0).toUpperCase() + problem.detail.slice(1);
  return /[.!?]$/.test(detail) ? detail : `${detail}.`;
}

export function durationText(milliseconds) {
  const seconds = milliseconds / 1000;
  if (seconds < 60) return `${seconds.toFixed(2)} s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes} min ${(seconds - 60 * minutes).toFixed(1).padStart(4, '0')} s`;
}

export function sizeText(bytes) {
  if (bytes < 1000) return `${bytes} B`;
  if (bytes < 1000 * 1000) return `${(bytes / 1000).toFixed(1)} kB`;
  return `${(bytes / 1000 / 1000).toFixed(2)} MB`;
}

// "voice.silk" converted to mp3 is "voice.mp3".
export function renamed(name, extension) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name || 'audio';
  return `${stem}.${extension}`;
}
