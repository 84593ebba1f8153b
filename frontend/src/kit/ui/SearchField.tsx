// A 34 px search input with a magnifier at the left.
import type { InputHTMLAttributes } from "react";
import { SearchIcon } from "./icons";

export function SearchField({ className = "", ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return (
    <div className={`relative ${className}`}>
      <SearchIcon className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-fg-muted" />
      <input
        type="search"
        className="h-[34px] w-full rounded-search border border-[#3a3a3a] bg-field pr-3 pl-8 text-[12px] text-fg outline-none transition-colors ease-out placeholder:text-fg-muted hover:border-line-hover focus:border-[#666666]"
        {...rest}
      />
    </div>
  );
}
