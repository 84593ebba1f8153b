// The cull controls' own icons (currentColor).
import type { SVGProps } from "react";

type IconProps = SVGProps<SVGSVGElement> & { size?: number };

const base = (size: number) => ({ width: size, height: size, viewBox: "0 0 16 16", "aria-hidden": true as const });

export const StarIcon = ({ size = 12, filled = false, ...rest }: IconProps & { filled?: boolean }) => (
  <svg {...base(size)} fill={filled ? "currentColor" : "none"} stroke="currentColor" strokeWidth={1.3} strokeLinejoin="round" {...rest}>
    <path d="M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z" />
  </svg>
);

export const FlagIcon = ({ size = 12, ...rest }: IconProps) => (
  <svg {...base(size)} fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" {...rest}>
    <path d="M3.5 14V2.5M3.5 2.5h8l-1.8 3 1.8 3h-8" />
  </svg>
);

export const RejectIcon = ({ size = 12, ...rest }: IconProps) => (
  <svg {...base(size)} fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" {...rest}>
    <circle cx="8" cy="8" r="5.5" />
    <path d="M4.2 11.8l7.6-7.6" />
  </svg>
);

export const UnflagIcon = ({ size = 12, ...rest }: IconProps) => (
  <svg {...base(size)} fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" {...rest}>
    <path d="M3.5 14V2.5M3.5 2.5h8l-1.8 3 1.8 3h-8" strokeDasharray="2 1.6" />
  </svg>
);

export const StackIcon = ({ size = 12, ...rest }: IconProps) => (
  <svg {...base(size)} fill="none" stroke="currentColor" strokeWidth={1.4} {...rest}>
    <rect x="2" y="5" width="9" height="9" rx="1" />
    <path d="M5 2h8a1 1 0 011 1v8" />
  </svg>
);

export const ChevronIcon = ({ size = 10, open = false, ...rest }: IconProps & { open?: boolean }) => (
  <svg {...base(size)} fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" {...rest}>
    <path d={open ? "M4 10l4-4 4 4" : "M4 6l4 4 4-4"} />
  </svg>
);
