import { expect, it } from "vitest";
import type { AuthError } from "../api/auth";
import { errorText } from "./errorText";

it("turns every kind of failure into the text a view shows", () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  const cases: Array<[string, unknown, string]> = [
    ["a command's text", "Invalid email or password", "Invalid email or password"],
    ["an Error", new Error("decode failed"), "decode failed"],
    ["a sign-in error's reason", { code: "NetworkError", message: { reason: "connection refused" } } satisfies AuthError, "connection refused"],
    ["a sign-in error's description", { code: "ProviderError", message: { description: "invalid_scope" } } satisfies AuthError, "invalid_scope"],
    ["a sign-in error's address", { code: "PortBusy", message: { bind: "127.0.0.1:18742" } } satisfies AuthError, "127.0.0.1:18742"],
    ["a sign-in error without detail", { code: "AlreadyInProgress" } satisfies AuthError, '{"code":"AlreadyInProgress"}'],
    ["an object with a message text", { message: "disk full" }, "disk full"],
    ["any other object", { status: 500 }, '{"status":500}'],
    ["an object without a text form", circular, "[object Object]"],
    ["a number", 42, "42"],
  ];
  for (const [name, failure, want] of cases) expect(errorText(failure), name).toBe(want);
});
