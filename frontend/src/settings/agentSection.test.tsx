import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AgentStatus } from "../api/agent";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { AgentSection } from "./AgentSection";
import { resetSettingsStoreForTests } from "./appSettings";

const off: AgentStatus = { enabled: false, port: null, helperPath: null };

beforeEach(() => resetSettingsStoreForTests());
afterEach(() => removeFakeShell());

// A back-end whose agent_set_enabled waits until the test lets it answer.
function pendingSwitch(answer: (enabled: boolean) => Promise<AgentStatus>) {
  const store = memoryStorePlugin({ "settings.json": { appSettings: { agentEnabled: false } } });
  const shell = installFakeShell(
    routeCommands({ ...store.handlers, agent_status: () => off, agent_set_enabled: ({ enabled }) => answer(enabled) }),
  );
  return { store, shell };
}

describe("External AI block", () => {
  it("disables the switch during the call, stores the answer and shows the helper note", async () => {
    let release: (status: AgentStatus) => void = () => {};
    const { store } = pendingSwitch(() => new Promise((done) => (release = done)));
    render(<AgentSection />);
    const toggle = await screen.findByRole("switch", { name: "Let an external AI control this open Lumvane window" });
    expect(screen.getByText(/^Off by default\. Lumvane has to stay open\./)).toBeTruthy();

    await userEvent.click(toggle);
    expect(toggle.hasAttribute("disabled")).toBe(true);
    await act(async () => release({ enabled: true, port: 4242, helperPath: "/opt/lumvane/lumvane_mcp" }));
    expect(toggle.hasAttribute("disabled")).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("Point Claude, Cursor, or Codex at this helper: /opt/lumvane/lumvane_mcp")).toBeTruthy();
    expect(store.files["settings.json"].appSettings).toMatchObject({ agentEnabled: true });
  });

  it("tells when the helper was not found next to the app", async () => {
    pendingSwitch(async () => ({ enabled: true, port: 4242, helperPath: null }));
    render(<AgentSection />);
    await userEvent.click(await screen.findByRole("switch"));
    expect(
      await screen.findByText(
        "The connection is on, but the lumvane_mcp helper was not found next to the app. Build or install that helper before an external client can connect.",
      ),
    ).toBeTruthy();
  });

  it("shows a failure's text, or its own text when the failure has none, and enables the switch again", async () => {
    const failures: unknown[] = ["Not authenticated", new Error("")];
    const { store } = pendingSwitch(() => Promise.reject(failures.shift()));
    render(<AgentSection />);
    const toggle = await screen.findByRole("switch");
    await userEvent.click(toggle);
    expect((await screen.findByRole("alert")).textContent).toBe("Not authenticated");
    expect(toggle.hasAttribute("disabled")).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    await userEvent.click(toggle);
    expect((await screen.findByRole("alert")).textContent).toBe("Could not change the agent switch.");
    expect(store.files["settings.json"].appSettings).toMatchObject({ agentEnabled: false });
  });
});
