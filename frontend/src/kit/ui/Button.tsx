// The shared button: 12 px medium text, 3 px corners, an optional leading icon.
import type { ButtonHTMLAttributes, ReactNode } from "react";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "dark";

const variants: Record<ButtonVariant, string> = {
  primary:
    "bg-brand border-brand text-app enabled:hover:bg-brand-hover enabled:hover:border-brand-hover enabled:active:bg-brand-active enabled:active:border-brand-active",
  secondary: "bg-surface-2 border-[#414141] text-[#c8c8c8] enabled:hover:bg-[#414141] enabled:hover:text-white",
  ghost: "bg-transparent border-transparent text-fg-2 enabled:hover:bg-hover enabled:hover:text-fg",
  dark: "bg-[#292929] border-line text-fg enabled:hover:bg-hover",
};

export const buttonBaseClass =
  "inline-flex items-center justify-center gap-1.5 rounded-control border px-[14px] py-2 text-[12px] font-medium leading-none transition-colors ease-out disabled:opacity-55";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  icon?: ReactNode;
}

export function Button({ variant = "primary", icon, className = "", type = "button", children, ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={`${buttonBaseClass} ${variants[variant]} ${className}`}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
