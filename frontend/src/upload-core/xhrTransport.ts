// The built-in request sender: the browser's request object, because only it
// reports upload progress. A stall timer covers the sending of the body and
// nothing after it, so a slow answer is never taken for a stalled link.
import { abortedError, networkError, timeoutError } from "./uploadError";
import type { Transport, TransportRequest, TransportResponse } from "./types";

function parseHeaderLines(text: string): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const line of text.split(/\r?\n/)) {
    const at = line.indexOf(": ");
    if (at <= 0) continue;
    headers[line.slice(0, at).toLowerCase()] = line.slice(at + 2);
  }
  return headers;
}

function parseBody(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function sendWithXhr(request: TransportRequest): Promise<TransportResponse> {
  const { signal, stallTimeoutMs = 0 } = request;
  if (signal?.aborted) return Promise.reject(abortedError());
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    let settled = false;
    let stalled = false;
    let stallTimer: ReturnType<typeof setTimeout> | undefined;

    const stopStallTimer = () => {
      if (stallTimer !== undefined) clearTimeout(stallTimer);
      stallTimer = undefined;
    };
    const armStallTimer = () => {
      stopStallTimer();
      if (stallTimeoutMs <= 0) return;
      stallTimer = setTimeout(() => {
        stalled = true;
        xhr.abort();
      }, stallTimeoutMs);
    };
    const onCallerAbort = () => xhr.abort();
    const settle = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      stopStallTimer();
      signal?.removeEventListener("abort", onCallerAbort);
      outcome();
    };

    xhr.open(request.method, request.url, true);
    for (const [name, value] of Object.entries(request.headers)) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (event) => {
      if (settled) return;
      armStallTimer();
      if (event.lengthComputable && event.total > 0) {
        request.onProgress?.({
          loaded: event.loaded,
          total: event.total,
          percentage: Math.round((event.loaded * 100) / event.total),
        });
      }
    };
    // The body is out: the wait for the answer has no stall limit.
    xhr.upload.onload = stopStallTimer;
    xhr.onload = () =>
      settle(() =>
        resolve({ status: xhr.status, headers: parseHeaderLines(xhr.getAllResponseHeaders()), body: parseBody(xhr.responseText) }),
      );
    xhr.onerror = () => settle(() => reject(networkError()));
    xhr.ontimeout = () => settle(() => reject(timeoutError()));
    xhr.onabort = () => settle(() => reject(stalled ? timeoutError() : abortedError()));
    signal?.addEventListener("abort", onCallerAbort);
    const body = request.body ?? null;
    // Without a body there is nothing to stall on.
    if (body !== null) armStallTimer();
    xhr.send(body);
  });
}

export const xhrTransport: Transport = { send: sendWithXhr };
