import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AuthError } from "../api/auth";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { authStore, resetAuthStoreForTests } from "./authStore";
import { SignInModal } from "./SignInModal";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const tokenStore = { "plugin:session-tokens|write": () => null };

beforeEach(() => resetAuthStoreForTests());
afterEach(() => removeFakeShell());

async function openRegister() {
  render(<SignInModal />);
  await userEvent.click(screen.getByRole("button", { name: "Create an account" }));
  expect(screen.getByRole("dialog", { name: "Create your account" })).toBeTruthy();
}

async function fillRegister(password: string, confirm: string) {
  await userEvent.type(screen.getByLabelText("Full name"), "  Ana  ");
  await userEvent.type(screen.getByLabelText("Email Address"), " ana@studio.test ");
  await userEvent.type(screen.getByLabelText("Password"), password);
  await userEvent.type(screen.getByLabelText("Confirm password"), confirm);
  await userEvent.click(screen.getByRole("button", { name: "Create account" }));
}

describe("register form", () => {
  it("checks the passwords before asking the back-end", async () => {
    const shell = installFakeShell(routeCommands({}));
    await openRegister();
    await fillRegister("abcde", "abcde");
    expect(screen.getByRole("alert").textContent).toBe("Password must be at least 6 characters.");
    await userEvent.clear(screen.getByLabelText("Confirm password"));
    await userEvent.type(screen.getByLabelText("Confirm password"), "abcdX");
    await userEvent.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.getByRole("alert").textContent).toBe("Passwords do not match.");
    expect(shell.calls).toEqual([]);
  });

  it("sends trimmed names, leaves out an empty studio and is busy until the answer", async () => {
    const answer = deferred<unknown>();
    const shell = installFakeShell(routeCommands({ ...tokenStore, auth_register: () => answer.promise }));
    await openRegister();
    await fillRegister("secret1", "secret1");
    const busy = screen.getByRole("button", { name: "Creating…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Google" }) as HTMLButtonElement).disabled).toBe(true);
    expect(shell.calls[0]).toEqual({
      command: "auth_register",
      args: { request: { email: "ana@studio.test", password: "secret1", displayName: "Ana" } },
    });
    answer.reject("An account with this email already exists");
    expect((await screen.findByRole("alert")).textContent).toBe("An account with this email already exists");
    expect((screen.getByRole("button", { name: "Create account" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("login form", () => {
  it("shows the back-end's error, and signs in with the trimmed e-mail", async () => {
    const shell = installFakeShell(
      routeCommands({
        ...tokenStore,
        auth_login: ({ request }) =>
          request.password === "secret1"
            ? { accessToken: "a", refreshToken: "r", expiresAt: "x", user: { id: 1, email: "ana@studio.test", displayName: "Ana" } }
            : Promise.reject("Invalid email or password"),
      }),
    );
    render(<SignInModal />);
    expect(screen.getByRole("dialog", { name: "Welcome to Lumvane!" })).toBeTruthy();
    await userEvent.type(screen.getByLabelText("Email Address"), " ana@studio.test ");
    await userEvent.type(screen.getByLabelText("Password"), "nope");
    await userEvent.click(screen.getByRole("button", { name: "Login now" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Invalid email or password");

    await userEvent.clear(screen.getByLabelText("Password"));
    await userEvent.type(screen.getByLabelText("Password"), "secret1");
    await userEvent.click(screen.getByRole("button", { name: "Login now" }));
    await waitFor(() => expect(authStore.getState().isAuthenticated).toBe(true));
    expect(shell.calls.filter((c) => c.command === "auth_login").at(-1)?.args).toEqual({
      request: { email: "ana@studio.test", password: "secret1" },
    });
  });

  it("shows and hides the password", async () => {
    render(<SignInModal />);
    const input = screen.getByLabelText("Password") as HTMLInputElement;
    expect(input.type).toBe("password");
    await userEvent.click(screen.getByRole("button", { name: "Show password" }));
    expect(input.type).toBe("text");
    await userEvent.click(screen.getByRole("button", { name: "Hide password" }));
    expect(input.type).toBe("password");
    const apple = screen.getByRole("button", { name: "Apple" }) as HTMLButtonElement;
    expect(apple.disabled).toBe(true);
  });

  it("shows the browser status while Google runs, and a cancel leaves no message", async () => {
    const pkce = deferred<{ idToken: string }>();
    const shell = installFakeShell(
      routeCommands({
        auth_google_pkce_start: () => pkce.promise,
        auth_cancel_oauth: () => {
          pkce.reject({ code: "Cancelled" } satisfies AuthError);
          return null;
        },
      }),
    );
    render(<SignInModal />);
    await userEvent.click(screen.getByRole("button", { name: "Google" }));
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("Opened your browser to sign in with Google. Complete sign-in there, or cancel.Cancel");
    expect((screen.getByRole("button", { name: "Signing in…" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(shell.calls.map((c) => c.command)).toEqual(["auth_google_pkce_start", "auth_cancel_oauth"]);
  });

  it("shows a failed browser sign-in by its code", async () => {
    installFakeShell(routeCommands({ auth_google_pkce_start: () => Promise.reject({ code: "PortBusy", message: { bind: "127.0.0.1:18742" } } satisfies AuthError) }));
    render(<SignInModal />);
    await userEvent.click(screen.getByRole("button", { name: "Google" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The sign-in listener is busy. Close other Lumvane windows and try again.",
    );
  });
});
