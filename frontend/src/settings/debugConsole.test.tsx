import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DebugLogEntry } from "../api/debugLog";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { DebugConsole } from "./DebugConsole";
import { appendDebugLine, followingAfterScroll, formatLogTime, mergeDebugLogs } from "./debugConsoleLog";

afterEach(() => removeFakeShell());

const line = (tsMs: number, message = `line ${tsMs}`): DebugLogEntry => ({ tsMs, message });

describe("debug log lines", () => {
  it("merges the stored log with the lines that arrived while it loaded, once each and in time order", () => {
    const stored = [line(1), line(3), line(3, "same time"), line(5)];
    // 3 and 5 were both stored and streamed; 4 and 6 only streamed.
    const live = [line(3), line(4), line(5), line(6)];
    expect(mergeDebugLogs(stored, live)).toEqual([line(1), line(3), line(3, "same time"), line(4), line(5), line(6)]);
    // A line written twice with the same time stays twice when both copies streamed.
    expect(mergeDebugLogs([line(2, "x")], [line(2, "x"), line(2, "x")])).toEqual([line(2, "x"), line(2, "x")]);
  });

  it("keeps at most 2,000 lines, dropping the oldest", () => {
    let lines: DebugLogEntry[] = [];
    for (let i = 0; i < 2500; i++) lines = appendDebugLine(lines, line(i));
    expect([lines.length, lines[0].tsMs, lines.at(-1)!.tsMs]).toEqual([2000, 500, 2499]);
    const big = Array.from({ length: 2100 }, (_, i) => line(i));
    expect(mergeDebugLogs(big, [line(3000)]).length).toBe(2000);
  });

  it("stops following only on a scroll away from the end, not on its own scroll down", () => {
    const view = (scrollTop: number) => ({ scrollHeight: 1000, clientHeight: 200, scrollTop });
    const cases = [
      { name: "at the end", before: { following: false, scrollTop: 700 }, top: 800, want: true },
      { name: "47 px short", before: { following: false, scrollTop: 700 }, top: 753, want: true },
      { name: "up by 48 px", before: { following: true, scrollTop: 800 }, top: 752, want: false },
      { name: "smooth scroll on its way down", before: { following: true, scrollTop: 100 }, top: 300, want: true },
      { name: "down but far, not following", before: { following: false, scrollTop: 100 }, top: 300, want: false },
    ];
    for (const c of cases) expect(followingAfterScroll(c.before, view(c.top)), c.name).toBe(c.want);
  });

  it("shows local time with milliseconds, and the raw number when it is no time", () => {
    const at = new Date(2026, 0, 2, 7, 5, 9, 42).getTime();
    expect(formatLogTime(at)).toBe("07:05:09.042");
    expect(formatLogTime(9e18)).toBe("9000000000000000000");
  });
});

describe("debug console", () => {
  it("subscribes before loading, keeps a line written in between, and caps 2,500 events at 2,000 lines", async () => {
    let answerLogs!: (entries: DebugLogEntry[]) => void;
    const shell = installFakeShell(
      routeCommands({
        "plugin:event|listen": () => 1,
        get_debug_logs: () => new Promise((resolve) => (answerLogs = resolve)),
        clear_debug_logs: () => null,
      }),
    );
    render(<DebugConsole />);
    expect(screen.getByText("No logs yet. Run import, cull, or other backend work to see output here.")).toBeTruthy();
    await vi.waitFor(() => expect(shell.calls.map((c) => c.command)).toEqual(["plugin:event|listen", "get_debug_logs"]));
    act(() => shell.emit("debug://log", line(20, "written while loading")));
    await act(async () => answerLogs([line(10, "stored"), line(20, "written while loading")]));
    expect(screen.getByText("Live backend console output (2 lines).")).toBeTruthy();
    expect(screen.getByRole("log").textContent).toMatch(/stored.*written while loading/);

    act(() => {
      for (let i = 0; i < 2500; i++) shell.emit("debug://log", line(100 + i));
    });
    expect(screen.getByText("Live backend console output (2000 lines).")).toBeTruthy();
    expect(screen.getByRole("log").textContent).toContain("line 2599");

    await userEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(shell.calls.at(-1)?.command).toBe("clear_debug_logs");
    expect(screen.getByText("Live backend console output (0 lines).")).toBeTruthy();
  });

  it("follows new lines until the user scrolls up more than 48 px", async () => {
    const shell = installFakeShell(routeCommands({ "plugin:event|listen": () => 1, get_debug_logs: () => [] }));
    await act(async () => void render(<DebugConsole />));
    expect(shell.calls.map((c) => c.command)).toEqual(["plugin:event|listen", "get_debug_logs"]);
    const log = screen.getByRole("log");
    const scrollTo = vi.fn();
    log.scrollTo = scrollTo as typeof log.scrollTo;
    Object.defineProperty(log, "scrollHeight", { configurable: true, value: 1000 });
    Object.defineProperty(log, "clientHeight", { configurable: true, value: 200 });

    act(() => shell.emit("debug://log", line(1)));
    expect(scrollTo).toHaveBeenCalledTimes(1);
    log.scrollTop = 800;
    fireEvent.scroll(log);
    log.scrollTop = 751;
    fireEvent.scroll(log);
    act(() => shell.emit("debug://log", line(2)));
    expect(scrollTo).toHaveBeenCalledTimes(1);
    log.scrollTop = 790;
    fireEvent.scroll(log);
    act(() => shell.emit("debug://log", line(3)));
    expect(scrollTo).toHaveBeenCalledTimes(2);
  });
});
