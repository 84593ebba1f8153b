// Stand-ins for the gallery API and the sign-in service's Identity Toolkit as
// the page's fetch sees them, and a program that names them as its online
// settings. Every request is kept with its bearer and body.
import { vi } from "vitest";
import { installFakeShell, routeCommands, type FakeShell } from "./fakeShell";

export const GALLERY_BASE = "https://gallery.test/api";
export const TOOLKIT_BASE = "https://toolkit.test/v1";

export interface SeenRequest {
  path: string;
  query: URLSearchParams;
  method: string;
  authorization: string | null;
  body: unknown;
}

export type ServiceRoute = (request: SeenRequest) => Response | Promise<Response> | undefined;

export const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

// Routes fetch by path (without the bases); an unrouted path answers 404.
export function stubOnlineServices(routes: Record<string, ServiceRoute>) {
  const seen: SeenRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init: RequestInit = {}) => {
      const url = new URL(input);
      const path = url.pathname.replace(/^\/(api|v1)(?=\/)/, "");
      const headers = new Headers(init.headers);
      const request: SeenRequest = {
        path,
        query: url.searchParams,
        method: init.method ?? "GET",
        authorization: headers.get("Authorization"),
        body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      };
      seen.push(request);
      if (init.signal?.aborted) throw new DOMException("Aborted", "AbortError");
      return (await routes[path]?.(request)) ?? json(404, { message: "no such route" });
    }),
  );
  return { seen, sent: (path: string) => seen.filter((r) => r.path === path) };
}

// A program whose online settings point at the stand-ins; `handlers` add or
// replace commands.
export function programWithGallerySettings(handlers: Record<string, (args: any) => unknown> = {}): FakeShell {
  return installFakeShell(
    routeCommands({
      get_gallery_settings: () => ({
        VITE_LUMVANE_GALLERY_API_URL: GALLERY_BASE,
        VITE_LUMVANE_UPLOAD_API_URL: "https://upload.test",
        VITE_LUMVANE_DASHBOARD_URL: null,
        VITE_FIREBASE_IDENTITY_TOOLKIT_URL: TOOLKIT_BASE,
        VITE_FIREBASE_API_KEY: "web-key",
      }),
      set_gallery_id_token: () => null,
      ...handlers,
    }),
  );
}
