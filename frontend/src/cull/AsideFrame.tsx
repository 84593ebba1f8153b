// The culling workspace's side columns: a titled, scrolling frame and the
// collapsible sections inside it.
import { useId, useState, type ReactNode } from "react";

export function AsideFrame({ title, label, children }: { title: string; label?: string; children: ReactNode }) {
  return (
    <aside aria-label={label ?? title} className="flex h-full w-[240px] shrink-0 flex-col border-line bg-surface xl:w-[260px]">
      <div className="flex h-9 shrink-0 items-center border-b border-line px-3">
        <h2 className="truncate text-[12px] font-semibold text-fg">{title}</h2>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
    </aside>
  );
}

export interface CollapsibleSectionProps {
  title: string;
  icon?: ReactNode;
  chevron?: "left" | "right";
  extra?: ReactNode;
  trailing?: ReactNode;
  children: ReactNode;
}

export function CollapsibleSection({ title, icon, chevron = "left", extra, trailing, children }: CollapsibleSectionProps) {
  const [open, setOpen] = useState(true);
  const bodyId = useId();
  const mark = (
    <span aria-hidden="true" className="text-[10px] text-fg-muted">
      {open ? "▾" : "▸"}
    </span>
  );
  return (
    <section className="flex flex-col">
      <div className="flex items-center gap-1 px-3 py-2">
        <button
          type="button"
          aria-expanded={open}
          aria-controls={bodyId}
          onClick={() => setOpen(!open)}
          className="flex min-w-0 flex-1 items-center gap-1.5 text-left text-[12px] font-medium text-fg"
        >
          {chevron === "left" && mark}
          {icon}
          <span className="truncate">{title}</span>
          {extra}
          {chevron === "right" && <span className="ml-auto">{mark}</span>}
        </button>
        {trailing}
      </div>
      {open && (
        <div id={bodyId} className="px-3 pb-3">
          {children}
        </div>
      )}
    </section>
  );
}
