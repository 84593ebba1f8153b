// The External AI block of the AI agent section: the switch that lets an
// assistant on this computer drive the open window, and where its helper is.
import { useEffect, useState } from "react";
import type { AgentStatus } from "../api/agent";
import { strings } from "../kit/strings";
import { Switch } from "../kit/ui/Switch";
import { agentHelperNote, changeAgentSwitch, readAgentSwitch } from "./agentSwitch";

export function AgentSection() {
  const [enabled, setEnabled] = useState(false);
  const [status, setStatus] = useState<AgentStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let shown = true;
    void readAgentSwitch().then((read) => {
      if (!shown) return;
      setEnabled(read.enabled);
      setStatus(read.status);
    });
    return () => {
      shown = false;
    };
  }, []);

  const change = async (on: boolean) => {
    setBusy(true);
    setError(null);
    const result = await changeAgentSwitch(on);
    if (result.ok) {
      setEnabled(result.status.enabled);
      setStatus(result.status);
    } else {
      setError(result.error);
    }
    setBusy(false);
  };

  const helperNote = agentHelperNote(status);
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[13px] font-semibold text-fg">{strings.agent.heading}</h3>
      <div className="rounded-control border border-line px-3 py-2.5">
        <Switch id="pref-agent-enabled" label={strings.agent.label} checked={enabled} disabled={busy} onChange={(on) => void change(on)} />
      </div>
      <p className="text-[12px] text-fg-2">{strings.agent.note}</p>
      {helperNote && <p className="text-[12px] break-all text-fg-2">{helperNote}</p>}
      {error && (
        <p role="alert" className="text-[12px] text-red-400">
          {error}
        </p>
      )}
    </section>
  );
}
