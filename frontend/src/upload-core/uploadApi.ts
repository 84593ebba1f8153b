// The upload API's requests and how their answers are read: a single upload,
// and the four steps of a multipart session. A 2xx status is success; any
// other becomes an UploadError ("auth" for 401, else "http").
import { bearer, buildHeaders, encodeSegments, joinUrl, type HeaderList } from "./requestHeaders";
import { httpStatusError, UploadError } from "./uploadError";
import type { AccessTokenProvider, HeaderValue, Id, Transport, TransportRequest, TransportResponse } from "./types";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

async function send(transport: Transport, request: TransportRequest): Promise<TransportResponse> {
  const response = await transport.send(request);
  if (response.status < 200 || response.status >= 300) throw httpStatusError(response.status);
  return response;
}

// The object a field is read from: `data` when it is a record, else the body.
const answerOf = (body: unknown) => (isRecord(body) && isRecord(body.data) ? body.data : isRecord(body) ? body : {});

export function readSessionId(body: unknown): string {
  const data = isRecord(body) && isRecord(body.data) ? body.data : {};
  const top = isRecord(body) ? body : {};
  const id = data.uploadId ?? top.uploadId ?? top.fileId ?? top.id;
  if (typeof id !== "string" || id === "") throw new UploadError("http", "start-multipart missing uploadId");
  return id;
}

export interface PartAnswer {
  etag: string;
  sha1: string;
}

export function readPartAnswer(body: unknown): PartAnswer {
  const answer = answerOf(body);
  const etag = answer.etag ?? answer.ETag;
  if (typeof etag !== "string" || etag === "") {
    throw new UploadError("session-dead", "upload-part returned no etag; the multipart session is gone");
  }
  const sha1 = answer.contentSha1 ?? answer.sha1;
  return { etag, sha1: typeof sha1 === "string" && sha1 !== "" ? sha1 : "do_not_verify" };
}

// What every request of one upload shares.
export interface UploadTarget {
  transport: Transport;
  baseUrl: string;
  bucketKey: string;
  contentType: string;
  eventId: Id | undefined;
  extraHeaders: Record<string, HeaderValue> | undefined;
  stallTimeoutMs: number;
}

export async function postSingleUpload(
  target: UploadTarget,
  metadataHeaders: HeaderList,
  body: Blob,
  signal: AbortSignal,
  onProgress: TransportRequest["onProgress"],
): Promise<void> {
  const headers = buildHeaders([["content-type", target.contentType], ...metadataHeaders], target.extraHeaders);
  await send(target.transport, {
    url: joinUrl(target.baseUrl, "/upload"),
    method: "POST",
    headers,
    body,
    signal,
    stallTimeoutMs: target.stallTimeoutMs,
    onProgress,
  });
}

export async function startMultipart(target: UploadTarget, token: string, signal: AbortSignal): Promise<string> {
  const headers = buildHeaders(
    [
      ["X-Bz-File-Name", encodeSegments(target.bucketKey)],
      ["X-Bz-Content-Type", target.contentType],
      ["Authorization", bearer(token)],
      ["LV-Event-Id", target.eventId],
    ],
    target.extraHeaders,
  );
  const response = await send(target.transport, { url: joinUrl(target.baseUrl, "/start-multipart"), method: "GET", headers, signal });
  return readSessionId(response.body);
}

export async function uploadPart(
  target: UploadTarget,
  part: { sessionId: string; partNumber: number; body: Blob },
  token: string,
  signal: AbortSignal,
  onProgress: TransportRequest["onProgress"],
): Promise<PartAnswer> {
  const headers = buildHeaders(
    [
      ["X-Bz-Upload-ID", part.sessionId],
      ["X-Bz-Part-Number", part.partNumber],
      ["X-Bz-File-Name", encodeSegments(target.bucketKey)],
      ["X-Bz-Content-Type", target.contentType],
      ["LV-Event-Id", target.eventId],
      ["Authorization", bearer(token)],
    ],
    target.extraHeaders,
  );
  const response = await send(target.transport, {
    url: joinUrl(target.baseUrl, "/upload-part"),
    method: "POST",
    headers,
    body: part.body,
    signal,
    stallTimeoutMs: target.stallTimeoutMs,
    onProgress,
  });
  return readPartAnswer(response.body);
}

export interface CompletedPart {
  etag: string;
  partNumber: number;
  sha1: string;
}

export async function completeMultipart(
  target: UploadTarget,
  sessionId: string,
  parts: CompletedPart[],
  metadataHeaders: HeaderList,
  signal: AbortSignal,
): Promise<void> {
  const headers = buildHeaders(
    [["content-type", "application/json"], ["x-bz-upload-id", sessionId], ...metadataHeaders],
    target.extraHeaders,
  );
  const body = JSON.stringify({
    parts: parts.map((part) => ({ etag: part.etag, partNumber: String(part.partNumber), sha1: part.sha1 })),
  });
  await send(target.transport, { url: joinUrl(target.baseUrl, "/complete-multipart"), method: "POST", headers, body, signal });
}

// Ends a server session with a token freshly asked of the host. Never
// retried, never thrown: true when the service confirms it.
export async function abortMultipartSession(
  target: Omit<UploadTarget, "contentType" | "stallTimeoutMs">,
  sessionId: string,
  getAccessToken: AccessTokenProvider,
): Promise<boolean> {
  try {
    const token = await getAccessToken({ refused: false });
    const headers = buildHeaders(
      [
        ["x-bz-upload-id", sessionId],
        ["x-bz-file-name", encodeSegments(target.bucketKey)],
        ["Authorization", bearer(token)],
        ["LV-Event-Id", target.eventId],
      ],
      target.extraHeaders,
    );
    const response = await target.transport.send({ url: joinUrl(target.baseUrl, "/abort-multipart"), method: "POST", headers });
    return response.status >= 200 && response.status < 300 && isRecord(response.body) && response.body.ok === true;
  } catch {
    return false;
  }
}
