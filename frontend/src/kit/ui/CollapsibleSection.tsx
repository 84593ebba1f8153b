// A section of a side panel whose header button opens and closes its body.
import { useState, type ReactNode } from "react";
import { ChevronDownIcon } from "./icons";

export interface CollapsibleSectionProps {
  title: string;
  icon?: ReactNode;
  chevron?: "left" | "right";
  extra?: ReactNode;
  trailing?: ReactNode;
  defaultOpen?: boolean;
  children: ReactNode;
}

export function CollapsibleSection({ title, icon, chevron = "left", extra, trailing, defaultOpen = true, children }: CollapsibleSectionProps) {
  const [open, setOpen] = useState(defaultOpen);
  const arrow = <ChevronDownIcon size={10} style={{ transform: open ? undefined : "rotate(-90deg)" }} />;
  return (
    <section className="flex flex-col">
      <div className="flex h-8 items-center gap-1 px-3">
        <button
          type="button"
          aria-expanded={open}
          className="flex min-w-0 flex-1 items-center gap-1.5 text-left text-[12px] font-medium text-fg"
          onClick={() => setOpen((o) => !o)}
        >
          {chevron === "left" && arrow}
          {icon}
          <span className="truncate">{title}</span>
          {extra}
          {chevron === "right" && <span className="ml-auto">{arrow}</span>}
        </button>
        {trailing}
      </div>
      {open && <div className="px-3 pb-3">{children}</div>}
    </section>
  );
}
