// A small status label.
import type { ReactNode } from "react";

export type BadgeVariant = "review" | "keep" | "culling" | "neutral";

const variants: Record<BadgeVariant, string> = {
  review: "bg-label-red text-[#c89898]",
  keep: "bg-label-green text-[#9bb89c]",
  culling: "bg-label-blue text-[#8fa3b8]",
  neutral: "bg-surface-2 text-fg-2",
};

export function Badge({ variant = "neutral", children }: { variant?: BadgeVariant; children: ReactNode }) {
  return (
    <span className={`inline-flex items-center rounded-control px-1.5 py-0.5 text-[11px] font-medium ${variants[variant]}`}>
      {children}
    </span>
  );
}
