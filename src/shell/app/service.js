// The page's only link to the outside: requests to this server's /v1/ routes,
// made relative to the page so that a proxy in front may mount it anywhere.
// Every answer comes back as {ok, status, blob, headers} or, for a failure,
// {ok: false, problem}; nothing here throws for a refusal.

const tokenKey = 'silkbridge-token';

export const token = {
  get: () => sessionStorage.getItem(tokenKey) || '',
  set: (value) => sessionStorage.setItem(tokenKey, value),
};

export async function settings() {
  const answer = await fetch('app/settings.json', { cache: 'no-cache' });
  return answer.ok ? answer.json() : { token_required: false };
}

// The query of /v1/convert for these choices; empty ones are left to the
// server's defaults.
export function convertUrl(options, name) {
  const query = new URLSearchParams({ to: options.to });
  for (const key of ['rate', 'bitrate', 'silk', 'max_ms']) {
    if (options[key]) query.set(key, options[key]);
  }
  if (name) query.set('name', name);
  return `convert?${query}`;
}

export function convert(file, options, onProgress) {
  return send(convertUrl(options, file.name), file, onProgress);
}

// Many files in one multipart body: the server answers with one ZIP.
export function convertMany(files, options, onProgress) {
  const form = new FormData();
  for (const file of files) form.append('file', file, file.name);
  return send(convertUrl(options, ''), form, onProgress);
}

// Upload and download progress both count: the first half is the upload.
function send(url, body, onProgress) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('POST', url);
    request.responseType = 'blob';
    const bearer = token.get();
    if (bearer) request.setRequestHeader('Authorization', `Bearer ${bearer}`);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable) onProgress(0.5 * event.loaded / event.total);
    };
    request.onprogress = (event) => {
      onProgress(event.lengthComputable ? 0.5 + 0.5 * event.loaded / event.total : 0.75);
    };
    request.onload = () => resolve(answerOf(request));
    request.onerror = () => resolve(failure({ code: 'unreachable', status: 0 }));
    request.send(body);
  });
}

async function answerOf(request) {
  const headers = (name) => request.getResponseHeader(name);
  if (request.status >= 200 && request.status < 300) {
    return { ok: true, status: request.status, blob: request.response, headers };
  }
  return failure(await problemOf(request));
}

// RFC 9457 problem details when the server sent them, else what can be said.
async function problemOf(request) {
  const text = request.response ? await request.response.text() : '';
  if ((request.getResponseHeader('Content-Type') || '').includes('json')) {
    try {
      return { status: request.status, ...JSON.parse(text) };
    } catch {
      // Fall through: the body is shown as text.
    }
  }
  return { status: request.status, code: '', detail: text.trim().slice(0, 300) };
}

function failure(problem) {
  return { ok: false, problem };
}
