// A 36 px square button with its label as a tooltip under it while hovered;
// at a window edge the tooltip lines up with the button's outer side, so it
// stays inside the window.
import type { ButtonHTMLAttributes, ReactNode } from "react";

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  active?: boolean;
  tooltipAlign?: "center" | "start" | "end";
  children: ReactNode;
}

const tooltipPlace = { center: "left-1/2 -translate-x-1/2", start: "left-0", end: "right-0" };

export function IconButton({ label, active = false, tooltipAlign = "center", className = "", children, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      className={`group relative inline-flex h-9 w-9 items-center justify-center rounded-control transition-colors ease-out disabled:opacity-55 ${
        active ? "bg-active text-white" : "text-icon enabled:hover:bg-hover enabled:hover:text-fg"
      } ${className}`}
      {...rest}
    >
      {children}
      <span
        role="tooltip"
        className={`pointer-events-none absolute top-full z-40 mt-1 hidden whitespace-nowrap rounded-control bg-surface px-2 py-1 text-[11px] text-fg shadow-lg group-hover:block ${tooltipPlace[tooltipAlign]}`}
      >
        {label}
      </span>
    </button>
  );
}
