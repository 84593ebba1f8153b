// The footer's sort control: a small button that opens a menu of the sort
// fields and the reverse switch, above the button unless that would leave the
// window, and kept inside it while the window resizes or scrolls.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAlbumPhotoViewMode } from "../../kit/AlbumPhotoViewMode";
import { ChevronDownIcon } from "../../kit/ui/icons";
import { SORT_FIELDS, sortFieldLabel } from "../photoOrder";

const GAP = 6;
const MARGIN = 8;

export function sortButtonLabel(field: string, reverse: boolean): string {
  return `Sort: ${sortFieldLabel(field)}${reverse ? " (Reverse order)" : ""}`;
}

// Where the menu goes for a button's box: above with a 6 px gap, below when
// that comes within 8 px of the top; 8 px inside the window either way.
export function sortMenuPosition(
  button: { top: number; bottom: number; left: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { top: number; left: number } {
  let top = button.top - GAP - menu.height;
  if (top < MARGIN) top = button.bottom + GAP;
  top = Math.max(MARGIN, Math.min(top, window.height - MARGIN - menu.height));
  const left = Math.max(MARGIN, Math.min(button.left, window.width - MARGIN - menu.width));
  return { top, left };
}

function LinesIcon() {
  return (
    <svg width={12} height={12} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
      <path d="M2 4h12M4 8h8M6 12h4" />
    </svg>
  );
}

export function SortMenu() {
  const { sortField, sortReverse, setSortField, setSortReverse } = useAlbumPhotoViewMode();
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const label = sortButtonLabel(sortField, sortReverse);

  const place = useCallback(() => {
    const button = buttonRef.current?.getBoundingClientRect();
    const menu = menuRef.current?.getBoundingClientRect();
    if (!button || !menu) return;
    setPosition(sortMenuPosition(button, menu, { width: window.innerWidth, height: window.innerHeight }));
  }, []);

  useLayoutEffect(() => {
    if (open) place();
    else setPosition(null);
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (menuRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, place]);

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="flex h-6 items-center gap-0.5 rounded-control px-1 text-icon hover:bg-hover"
        title={label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <LinesIcon />
        <ChevronDownIcon size={10} />
      </button>
      {open && (
        <div
          ref={menuRef}
          role="menu"
          aria-label="Sort"
          className="fixed z-50 min-w-[180px] rounded-control border border-line bg-surface py-1 text-[12px] text-fg shadow-lg"
          style={{ top: position?.top ?? 0, left: position?.left ?? 0, visibility: position ? "visible" : "hidden" }}
        >
          <div className="px-3 py-1 text-[11px] text-fg-muted">Sort</div>
          {SORT_FIELDS.map((field) => (
            <button
              key={field.id}
              type="button"
              role="menuitemradio"
              aria-checked={field.id === sortField}
              className="flex w-full items-center gap-2 px-3 py-1 text-left hover:bg-hover"
              onClick={() => {
                setSortField(field.id);
                setOpen(false);
              }}
            >
              <span className="w-3" aria-hidden="true">
                {field.id === sortField ? "✓" : ""}
              </span>
              {field.label}
            </button>
          ))}
          <div role="separator" className="my-1 border-t border-line" />
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={sortReverse}
            className="flex w-full items-center gap-2 px-3 py-1 text-left hover:bg-hover"
            onClick={() => setSortReverse(!sortReverse)}
          >
            <span className="w-3" aria-hidden="true">
              {sortReverse ? "✓" : ""}
            </span>
            Reverse Order
            <span className="ml-auto" aria-hidden="true">
              {sortReverse ? "↑" : "↓"}
            </span>
          </button>
        </div>
      )}
    </>
  );
}
