// A 44 by 24 px on/off switch with a label at its left.
import { useId, type ReactNode } from "react";

export interface SwitchProps {
  id?: string;
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  // Shown beside the label (a link, a hint).
  aside?: ReactNode;
}

export function Switch({ id, label, checked, onChange, disabled = false, aside }: SwitchProps) {
  const autoId = useId();
  const switchId = id ?? autoId;
  const labelId = `${switchId}-label`;
  return (
    <div className={`flex items-center justify-between gap-4 ${disabled ? "opacity-50" : ""}`}>
      <div className="flex items-center gap-2">
        <label id={labelId} htmlFor={switchId} className="text-[12px] text-fg">
          {label}
        </label>
        {aside}
      </div>
      <button
        id={switchId}
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        className={`relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors ease-out ${
          checked ? "bg-brand" : "bg-[#4a4a4a]"
        }`}
      >
        <span
          className={`inline-block h-5 w-5 rounded-full bg-white shadow transition-transform ease-out ${
            checked ? "translate-x-[22px]" : "translate-x-0.5"
          }`}
        />
      </button>
    </div>
  );
}
