// A native select on the field surface with a grey chevron at the right.
import type { SelectHTMLAttributes } from "react";
import { ChevronDownIcon } from "./icons";

export interface SelectOption {
  value: string;
  label: string;
  // Listed but not choosable.
  disabled?: boolean;
}

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange"> {
  options: readonly SelectOption[];
  onChange?: (value: string) => void;
}

export function Select({ options, onChange, className = "", ...rest }: SelectProps) {
  return (
    <div className={`relative ${className}`}>
      <select
        className="h-9 w-full appearance-none rounded-control border border-[#3a3a3a] bg-field pr-8 pl-3 text-[12px] text-fg outline-none transition-colors ease-out hover:border-line-hover focus:border-[#666666] focus:bg-[#292929]"
        onChange={(event) => onChange?.(event.target.value)}
        {...rest}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      <ChevronDownIcon className="pointer-events-none absolute top-1/2 right-2.5 -translate-y-1/2 text-fg-muted" />
    </div>
  );
}
