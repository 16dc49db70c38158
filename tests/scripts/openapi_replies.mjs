// Sends real requests to the service on 127.0.0.1:9098 and its admin
// listener on 9099, and checks each reply against the OpenAPI document: the
// status is one the operation declares, the content type one its response
// declares, every required header is there, every header beyond HTTP's own
// is declared, and headers and body match their schemas. Then what the
// document promises in words: the duration header comes with the converted
// file only, it is the PCM's length, and the metrics count the same audio.
// Usage: node openapi_replies.mjs DOCUMENT TOOLS_DIR AUDIO_DIR open|unready|guarded [TOKEN]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import net from "node:net";
import path from "node:path";

const [documentPath, toolsDir, audioDir, mode, token] = process.argv.slice(2);
const YAML = createRequire(path.join(toolsDir, "package.json"))("yaml");
const doc = YAML.parse(readFileSync(documentPath, "utf8"));
const service = "http://127.0.0.1:9098";
const admin = "http://127.0.0.1:9099";
const durationHeader = "audio-duration-ms";
// Headers of HTTP itself, which no API document lists.
const framingHeaders = new Set(["content-type", "content-length", "transfer-encoding", "connection", "date", "keep-alive"]);

let failures = 0;
const fail = (name, text) => {
  failures++;
  console.error(`FAIL ${name}: ${text}`);
};

function resolve(node) {
  while (node && node.$ref) {
    node = node.$ref.slice(2).split("/").reduce((at, key) => at[key.replaceAll("~1", "/").replaceAll("~0", "~")], doc);
  }
  return node;
}

// The JSON Schema subset the document uses, for text values.
function matches(schemaRef, value) {
  const schema = resolve(schemaRef);
  if (schema.oneOf) return schema.oneOf.filter((branch) => matches(branch, value)).length === 1;
  if (schema.type === "integer") {
    if (!/^\d+$/.test(value)) return false;
    if (schema.minimum !== undefined && Number(value) < schema.minimum) return false;
  }
  if (schema.enum && !schema.enum.map(String).includes(value)) return false;
  if (schema.pattern && !new RegExp(schema.pattern, "u").test(value)) return false;
  return true;
}

// Checks one reply {status, headers: Map of lower-case names, body} to
// `method` `route`; returns the declared response.
function checkReply(name, route, method, reply) {
  const operation = doc.paths[route]?.[method.toLowerCase()];
  if (!operation) return fail(name, `the document has no ${method} ${route}`);
  const declared = resolve(operation.responses[String(reply.status)] ?? operation.responses.default);
  if (!declared) return fail(name, `status ${reply.status} is not declared for ${method} ${route}`);
  const contentType = reply.headers.get("content-type");
  const media = Object.entries(declared.content ?? {}).find(([type]) => type.toLowerCase() === contentType?.toLowerCase());
  if (!media) {
    fail(name, `content type ${contentType} is not among ${Object.keys(declared.content ?? {})}`);
  } else if (!matches(media[1].schema, reply.body)) {
    fail(name, `the body does not match its schema: ${JSON.stringify(reply.body.slice(0, 80))}`);
  }
  const headers = Object.fromEntries(Object.entries(declared.headers ?? {}).map(([key, header]) => [key.toLowerCase(), resolve(header)]));
  for (const [key, header] of Object.entries(headers)) {
    const value = reply.headers.get(key);
    if (value === undefined && header.required) fail(name, `the required header ${key} is missing`);
    if (value !== undefined && !matches(header.schema, value)) fail(name, `header ${key}: ${value} does not match its schema`);
  }
  for (const key of reply.headers.keys()) {
    if (!framingHeaders.has(key) && !(key in headers)) fail(name, `header ${key} is not declared`);
  }
  return declared;
}

async function send(base, route, { method = "POST", body, headers = {} } = {}) {
  const response = await fetch(base + route, { method, body, headers });
  return { status: response.status, headers: new Map(response.headers), body: await response.text() };
}

// A raw request the HTTP client would not send; the service closes after it.
function sendRaw(raw) {
  return new Promise((resolveReply, reject) => {
    const socket = net.connect(9098, "127.0.0.1");
    const chunks = [];
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("error", reject);
    socket.on("close", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      const [head, ...rest] = text.split("\r\n\r\n");
      const [statusLine, ...lines] = head.split("\r\n");
      const headers = new Map(lines.map((line) => [line.slice(0, line.indexOf(":")).toLowerCase(), line.slice(line.indexOf(":") + 1).trim()]));
      resolveReply({ status: Number(statusLine.split(" ")[1]), headers, body: rest.join("\r\n\r\n") });
    });
    socket.write(raw);
  });
}

const file = (name) => readFileSync(path.join(audioDir, name)).toString("base64");
const conversion = (type, base64) => JSON.stringify({ type, file: base64 });
const authorization = token ? { Authorization: `Bearer ${token}` } : {};

async function audioSeconds(route) {
  const text = (await send(admin, "/metrics", { method: "GET" })).body;
  const line = text.split("\n").find((l) => l.startsWith(`silkbridge_audio_seconds_total{route="${route}"} `));
  return line ? Number(line.split(" ")[1]) : NaN;
}

// Every reply of both routes; `converted` says whether it carries a file.
async function checkConversions() {
  const cases = [
    ["SILK to MP3", "/silkto", conversion("mp3", file("voice.silk")), true],
    ["SILK to PCM", "/silkto", conversion("pcm", file("voice.silk")), true],
    ["SILK to WAV", "/silkto", conversion("wav", file("voice.silk")), true],
    ["MP3 to SILK", "/tosilk", conversion("mp3", file("song.mp3")), true],
    ["WAV to SILK", "/tosilk", conversion("wav", file("song.wav")), true],
    ["not JSON", "/silkto", "{", false],
    ["not base64", "/tosilk", conversion("mp3", "!!"), false],
    ["an unknown type", "/silkto", conversion("ogg", file("voice.silk")), false],
    ["not SILK", "/silkto", conversion("mp3", Buffer.from("not silk").toString("base64")), false],
    ["not an MP3", "/tosilk", conversion("mp3", Buffer.from("not an mp3").toString("base64")), false],
    ["not a WAV", "/tosilk", conversion("wav", Buffer.from("not a wav").toString("base64")), false],
  ];
  const before = { "/silkto": await audioSeconds("/silkto"), "/tosilk": await audioSeconds("/tosilk") };
  const milliseconds = { "/silkto": 0, "/tosilk": 0 };
  const durations = {};
  for (const [name, route, body, converted] of cases) {
    const reply = await send(service, route, { body, headers: { "Content-Type": "application/json", ...authorization } });
    checkReply(name, route, "POST", reply);
    const duration = reply.headers.get(durationHeader);
    if (reply.status !== 200) fail(name, `status ${reply.status}`);
    if (converted !== (duration !== undefined)) fail(name, `duration header ${duration} on ${JSON.stringify(reply.body.slice(0, 40))}`);
    if (duration === undefined) continue;
    milliseconds[route] += Number(duration);
    durations[name] = Number(duration);
    if (name === "SILK to PCM") {
      const pcmBytes = Buffer.from(reply.body, "base64").length;
      if (Number(duration) !== Math.floor(pcmBytes / 48)) fail(name, `${duration} ms for ${pcmBytes} bytes of PCM`);
    }
  }
  if (!(durations["SILK to PCM"] >= 2500 && durations["SILK to PCM"] <= 2540)) fail("SILK to PCM", `${durations["SILK to PCM"]} ms for 2.5 s`);
  for (const name of ["SILK to MP3", "SILK to WAV"]) {
    if (durations[name] !== durations["SILK to PCM"]) fail(name, `${durations[name]} ms, the PCM ${durations["SILK to PCM"]} ms`);
  }
  for (const name of ["MP3 to SILK", "WAV to SILK"]) {
    if (!(durations[name] >= 1450 && durations[name] <= 1600)) fail(name, `${durations[name]} ms for 1.5 s`);
  }
  for (const route of ["/silkto", "/tosilk"]) {
    const counted = Math.round(((await audioSeconds(route)) - before[route]) * 1000);
    if (counted !== milliseconds[route]) fail(route, `the metrics counted ${counted} ms of audio, the headers said ${milliseconds[route]}`);
  }
}

// The refusals a client can cause without a race: 431 closes on bytes it
// never read, which may reset the connection before the answer is read.
async function checkRefusals() {
  const cases = [
    ["a malformed request", "/silkto", "NOT HTTP\r\n\r\n"],
    ["a body over the limit", "/tosilk", "POST /tosilk HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n"],
  ];
  for (const [name, route, raw] of cases) checkReply(name, route, "POST", await sendRaw(raw));
}

async function checkAdmin(expectReady) {
  for (const route of ["/metrics", "/livez", "/readyz"]) {
    const reply = await send(admin, route, { method: "GET" });
    checkReply(`GET ${route}`, route, "GET", reply);
    const wanted = route === "/readyz" && !expectReady ? 503 : 200;
    if (reply.status !== wanted) fail(`GET ${route}`, `status ${reply.status}, not ${wanted}`);
  }
}

async function checkGuard() {
  for (const [name, headers] of [["no token", {}], ["a wrong token", { Authorization: "Bearer wrong" }]]) {
    const reply = await send(service, "/silkto", { body: conversion("mp3", file("voice.silk")), headers });
    checkReply(name, "/silkto", "POST", reply);
    if (reply.status !== 401) fail(name, `status ${reply.status}`);
  }
}

if (mode === "open") {
  await checkConversions();
  await checkRefusals();
  await checkAdmin(true);
} else if (mode === "unready") {
  await checkAdmin(false);
} else if (mode === "guarded") {
  await checkGuard();
  await checkConversions();
  await checkAdmin(true);
} else {
  fail("usage", `unknown mode ${mode}`);
}
process.exit(failures === 0 ? 0 : 1);
