// A labelled checkbox with an optional description, as a bordered card or a plain row.
import { useId, type ReactNode } from "react";

export interface CheckOptionProps {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  id?: string;
  disabled?: boolean;
  variant?: "card" | "row";
}

export function CheckOption({ label, description, checked, onChange, id, disabled, variant = "row" }: CheckOptionProps) {
  const fallbackId = useId();
  const inputId = id ?? fallbackId;
  const frame =
    variant === "card"
      ? `rounded-control border p-3 ${checked ? "border-[#8a8a8a] bg-active" : "border-line hover:border-line-hover"}`
      : "py-1";
  return (
    <label htmlFor={inputId} className={`flex items-start gap-2.5 transition-colors ease-out ${frame} ${disabled ? "opacity-55" : ""}`}>
      <input
        id={inputId}
        type="checkbox"
        className="mt-0.5 h-3.5 w-3.5 accent-brand"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="flex flex-col gap-0.5">
        <span className="text-[12px] text-fg">{label}</span>
        {description && <span className="text-[11px] text-fg-muted">{description}</span>}
      </span>
    </label>
  );
}
