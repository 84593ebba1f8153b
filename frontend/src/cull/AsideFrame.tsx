// The culling workspace's side columns: a titled, scrolling frame, beside the
// grid on wide windows and over it on narrow ones.
import type { ReactNode } from "react";

export function AsideFrame({ title, label, children }: { title: string; label?: string; children: ReactNode }) {
  return (
    <aside aria-label={label ?? title} className="flex h-full w-full shrink-0 flex-col border-line bg-surface lg:w-[240px] xl:w-[260px]">
      <div className="flex h-9 shrink-0 items-center border-b border-line px-3">
        <h2 className="truncate text-[12px] font-semibold text-fg">{title}</h2>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
    </aside>
  );
}
