// The start of every window probe: sign a new user up through the real form.
#pragma once

namespace lumvane::testing {

// Runs first in the page once it has loaded: waits for the sign-in card,
// registers a new user through the real form and waits for the signed-in frame.
inline constexpr const char* kSignInProbe = R"JS(
const ipc = window.__LUMVANE_IPC__;
const waitFor = async (find, tries = 400) => {
  for (let i = 0; i < tries; i++) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
};
const byText = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
const type = (id, value) => {
  const input = document.getElementById(id);
  setter.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const firstCard = await waitFor(() => document.getElementById("sign-in-title"));
const firstTitle = firstCard && firstCard.textContent;
byText("button", "Create an account").click();
await waitFor(() => byText("h1", "Create your account"));
type("fullName", "Ana Lima");
type("email-address", "ana@studio.test");
type("password", "secret-42");
type("confirmPassword", "secret-42");
byText("button", "Create account").click();
const frame = await waitFor(() => document.querySelector('[data-testid="app-shell"]'));
)JS";

}  // namespace lumvane::testing
