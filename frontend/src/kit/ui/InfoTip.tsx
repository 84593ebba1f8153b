// A small round "i" whose 224 px tooltip opens 8 px below it while it is
// hovered or focused, kept at least 8 px inside the window.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

const TIP_WIDTH_PX = 224;
const GAP_PX = 8;

// The tooltip's left edge: centred under the button, clamped into the window.
export function infoTipLeft(buttonCenterX: number, windowWidth: number): number {
  const centred = buttonCenterX - TIP_WIDTH_PX / 2;
  return Math.max(GAP_PX, Math.min(centred, windowWidth - TIP_WIDTH_PX - GAP_PX));
}

export function InfoTip({ label, children }: { label: string; children: ReactNode }) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ left: 0, top: 0 });

  useLayoutEffect(() => {
    if (!open || !buttonRef.current) return;
    const rect = buttonRef.current.getBoundingClientRect();
    setPosition({ left: infoTipLeft(rect.left + rect.width / 2, window.innerWidth), top: rect.bottom + GAP_PX });
  }, [open]);

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        aria-label={label}
        onMouseEnter={() => setOpen(true)}
        onMouseLeave={() => setOpen(false)}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        className="inline-flex h-3 w-3 items-center justify-center rounded-full border border-fg-muted text-[8px] leading-none text-fg-muted hover:text-fg"
      >
        i
      </button>
      {open && (
        <div
          role="tooltip"
          style={{ left: position.left, top: position.top, width: TIP_WIDTH_PX }}
          className="fixed z-50 rounded-control border border-line bg-surface px-2.5 py-2 text-[11px] text-fg-2 shadow-lg"
        >
          {children}
        </div>
      )}
    </>
  );
}
