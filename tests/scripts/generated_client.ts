// A client generated from docs/openapi.yaml by openapi-typescript, calling
// the real service through openapi-fetch as a bot developer would: no check
// of its own on the answer. A conversion must give the file's bytes in
// `data`; a failure must give the problem, with its code, in `error`.
import createClient from "openapi-fetch";
import { readFileSync } from "node:fs";
import type { paths } from "./api.js";

const client = createClient<paths>({ baseUrl: process.env.SILKBRIDGE_URL ?? "http://127.0.0.1:9098" });

function expect(condition: boolean, what: string): void {
  if (!condition) throw new Error(what);
}

// The body goes as its bytes; the document types it as binary text.
const asBody = (bytes: Uint8Array): string => bytes as unknown as string;
const sendAsItIs = (body: unknown): BodyInit => body as BodyInit;

const silk = readFileSync(process.argv[2] ?? "voice.silk");
const converted = await client.POST("/v1/convert", {
  params: { query: { to: "mp3", name: "voice.silk" } },
  body: asBody(silk),
  bodySerializer: sendAsItIs,
  parseAs: "arrayBuffer",
});
expect(converted.error === undefined, `the conversion failed: ${JSON.stringify(converted.error)}`);
const mp3 = new Uint8Array(converted.data as ArrayBuffer);
expect(new TextDecoder().decode(mp3.subarray(0, 3)) === "ID3", "data is not the MP3");
expect(converted.response.headers.get("Content-Disposition") === 'attachment; filename="voice.mp3"', "no file name");

const refused = await client.POST("/v1/convert", {
  params: { query: { to: "mp3" } },
  body: asBody(new TextEncoder().encode("these words are no audio at all")),
  bodySerializer: sendAsItIs,
  parseAs: "arrayBuffer",
});
expect(refused.data === undefined, "a failure landed in data");
expect(refused.error?.code === "unsupported_media_type", `error is not the problem: ${JSON.stringify(refused.error)}`);
expect(refused.error?.request_id === refused.response.headers.get("X-Request-Id"), "the problem lacks its request id");

const probed = await client.POST("/v1/probe", { body: asBody(silk), bodySerializer: sendAsItIs });
expect(probed.data?.format === "silk" && probed.data.variant === "tencent", `probe: ${JSON.stringify(probed.data)}`);
console.log(`voice.mp3: ${mp3.length} bytes, ${converted.response.headers.get("Audio-Duration-Ms")} ms`);
