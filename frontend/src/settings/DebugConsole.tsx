// The page "debug": the back-end's log, live while the page is shown.
import { useEffect, useRef, useState } from "react";
import type { DebugLogEntry } from "../api/debugLog";
import { isNativeShellAvailable } from "../api/nativeClient";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { useSubscription } from "../kit/useSubscription";
import { clearDebugConsole, copyText, followDebugLog, followingAfterScroll, formatLogTime } from "./debugConsoleLog";

export function DebugConsole() {
  const [lines, setLines] = useState<DebugLogEntry[]>([]);
  const listRef = useRef<HTMLDivElement>(null);
  const follow = useRef({ following: true, scrollTop: 0 });

  useSubscription((isLive) => (isNativeShellAvailable() ? followDebugLog(isLive, setLines) : undefined), []);

  useEffect(() => {
    const list = listRef.current;
    if (list && follow.current.following) list.scrollTo?.({ top: list.scrollHeight, behavior: "smooth" });
  }, [lines]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    follow.current = { following: followingAfterScroll(follow.current, list), scrollTop: list.scrollTop };
  };

  const copy = () => void navigator.clipboard?.writeText(copyText(lines)).catch(() => {});

  return (
    <div className="flex h-full flex-col px-6 py-5">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-[20px] font-semibold text-fg">{strings.debugConsole.heading}</h1>
          <p className="mt-1 text-[12px] text-fg-2">{strings.debugConsole.lineCount(lines.length)}</p>
        </div>
        <div className="flex gap-2">
          <Button variant="secondary" onClick={copy}>
            {strings.debugConsole.copy}
          </Button>
          <Button variant="secondary" onClick={() => void clearDebugConsole(setLines)}>
            {strings.debugConsole.clear}
          </Button>
        </div>
      </header>
      <div
        ref={listRef}
        role="log"
        onScroll={onScroll}
        className="mt-4 min-h-0 flex-1 overflow-y-auto rounded-control border border-line bg-[#111111] p-3 font-mono text-[12px] break-all text-fg"
      >
        {lines.length === 0 ? (
          <p className="text-fg-muted">{strings.debugConsole.empty}</p>
        ) : (
          lines.map((line, i) => (
            <div key={i}>
              <span className="text-fg-muted">{formatLogTime(line.tsMs)}</span> {line.message}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
