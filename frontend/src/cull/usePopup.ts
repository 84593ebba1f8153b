// One pop-up's open state, its placement that follows resizes and scrolls,
// and closing on a press outside its anchor and panel.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

export function usePopup<T>(place: (anchor: DOMRect, panel: DOMRect) => T) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<T | null>(null);
  const anchorRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  const placeRef = useRef(place);
  placeRef.current = place;

  const replace = useCallback(() => {
    const anchor = anchorRef.current;
    const panel = panelRef.current;
    if (anchor && panel) setPosition(placeRef.current(anchor.getBoundingClientRect(), panel.getBoundingClientRect()));
  }, []);

  useLayoutEffect(() => {
    if (open) replace();
    else setPosition(null);
  }, [open, replace]);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (anchorRef.current?.contains(target) || panelRef.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener("resize", replace);
    window.addEventListener("scroll", replace, true);
    document.addEventListener("mousedown", outside);
    return () => {
      window.removeEventListener("resize", replace);
      window.removeEventListener("scroll", replace, true);
      document.removeEventListener("mousedown", outside);
    };
  }, [open, replace]);

  return { open, setOpen, position, anchorRef, panelRef };
}
