// A loopback HTTP stand-in for an online service the page talks to itself
// (the gallery, the upload API, the sign-in service): routes by method and
// path, every request kept with its headers and body, and the cross-origin
// answers a browser page needs.
import { createServer } from "node:http";

export class LoopbackService {
  constructor() {
    this.routes = new Map();
    this.requests = [];
    this.server = createServer((req, res) => this.#handle(req, res));
  }

  async start() {
    await new Promise((done) => this.server.listen(0, "127.0.0.1", done));
    this.base = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((done) => this.server.close(done));
  }

  // `handler(request, res)` returns {status, body, headers}, or a promise of
  // one; a body that is not a string is sent as JSON. A handler that returns
  // null answers through `res` itself, or never. With `raw`, the handler gets
  // the request before its body is read: (req, res).
  route(method, path, handler, { raw = false } = {}) {
    this.routes.set(`${method} ${path}`, { handler, raw });
  }

  sent(method, path) {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  // What every answer carries so that a page of another origin may read it.
  corsHeaders(req) {
    return {
      "Access-Control-Allow-Origin": req.headers.origin ?? "*",
      "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
      "Access-Control-Allow-Headers": req.headers["access-control-request-headers"] ?? "",
      "Access-Control-Max-Age": "600",
    };
  }

  #handle(req, res) {
    const cors = this.corsHeaders(req);
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    const url = new URL(req.url, this.base);
    const route = this.routes.get(`${req.method} ${url.pathname}`);
    if (route?.raw) {
      this.requests.push({ method: req.method, path: url.pathname, query: url.searchParams, headers: req.headers, body: null, at: Date.now() });
      route.handler(req, res);
      return;
    }
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", async () => {
      const body = Buffer.concat(chunks);
      const request = { method: req.method, path: url.pathname, query: url.searchParams, headers: req.headers, body, at: Date.now() };
      this.requests.push(request);
      const answer = route ? await route.handler(request, res) : { status: 404, body: { message: "no such route" } };
      if (answer === null) return;
      const text = typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body ?? {});
      if (!res.writableEnded) res.writeHead(answer.status ?? 200, { "Content-Type": "application/json", ...cors, ...(answer.headers ?? {}) }).end(text);
    });
  }
}
