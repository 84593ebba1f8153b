// A labelled 36 px input; an optional trailing element sits inside its right edge.
import type { InputHTMLAttributes, ReactNode } from "react";

// The input's id: the given id, else its name, else the label in lower case
// with every blank turned into "-".
export function textFieldId(label: string, id?: string, name?: string): string {
  return id || name || label.toLowerCase().replace(/\s/g, "-");
}

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: string;
  trailing?: ReactNode;
}

export const fieldInputClass =
  "h-9 w-full rounded-control border border-[#3a3a3a] bg-field px-3 text-[12px] text-fg outline-none transition-colors ease-out placeholder:text-fg-muted hover:border-line-hover focus:border-[#666666] disabled:opacity-55";

export function TextField({ label, trailing, id, name, className = "", ...rest }: TextFieldProps) {
  const inputId = textFieldId(label, id, name);
  return (
    <div className={`flex flex-col gap-1.5 ${className}`}>
      <label htmlFor={inputId} className="text-[12px] text-fg-2">
        {label}
      </label>
      <div className="relative">
        <input id={inputId} name={name} className={`${fieldInputClass} ${trailing ? "pr-10" : ""}`} {...rest} />
        {trailing && <div className="absolute inset-y-0 right-1 flex items-center">{trailing}</div>}
      </div>
    </div>
  );
}
