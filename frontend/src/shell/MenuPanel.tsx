// A floating menu panel: its rows, their submenus (opened on hover, closed
// 180 ms after the pointer moves on) and its place on the screen, measured
// before it is first painted and again when anything it depends on changes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { UNMEASURED_PANEL, submenuPlacement, type MenuItem, type Placement, type Size } from "./menus";
import { ChevronDownIcon } from "../kit/ui/icons";
import { listen, useSubscription } from "../kit/useSubscription";

const SUBMENU_CLOSE_DELAY_MS = 180;

const windowSize = (): Size => ({ width: window.innerWidth, height: window.innerHeight });

const samePlacement = (a: Placement | null, b: Placement) =>
  a !== null && a.left === b.left && a.top === b.top && a.maxHeight === b.maxHeight;

export interface MenuPanelProps {
  label: string;
  items: readonly MenuItem[];
  // Where the panel goes for its measured size and the window's size.
  place(panel: Size, win: Size): Placement;
  // An enabled row without a submenu was chosen: the whole menu closes.
  onChoose(): void;
}

export function MenuPanel({ label, items, place, onChoose }: MenuPanelProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef(new Map<string, HTMLButtonElement>());
  const [placement, setPlacement] = useState<Placement | null>(null);
  const [openSubmenu, setOpenSubmenu] = useState<string | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const measure = () => {
    const panel = panelRef.current;
    const size = { width: panel?.offsetWidth || UNMEASURED_PANEL.width, height: panel?.scrollHeight || UNMEASURED_PANEL.height };
    const next = place(size, windowSize());
    setPlacement((current) => (samePlacement(current, next) ? current : next));
  };
  const measureRef = useRef(measure);
  measureRef.current = measure;
  // After every render: the items, the open submenu and the anchor may have changed.
  useLayoutEffect(measure);
  useSubscription(() => {
    const remeasure = () => measureRef.current();
    const releaseResize = listen(window, "resize", remeasure);
    const releaseScroll = listen(window, "scroll", remeasure, true);
    return () => {
      releaseResize();
      releaseScroll();
    };
  }, []);

  const cancelClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = undefined;
  };
  const scheduleClose = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => setOpenSubmenu(null), SUBMENU_CLOSE_DELAY_MS);
  };
  useEffect(() => cancelClose, []);

  const openItem = items.find((item) => item.kind === "item" && item.id === openSubmenu);
  const openRow = openSubmenu ? rowRefs.current.get(openSubmenu) : undefined;

  return (
    <div
      ref={panelRef}
      role="menu"
      aria-label={label}
      data-menu-panel
      data-no-drag
      onMouseEnter={cancelClose}
      onMouseLeave={() => openSubmenu && scheduleClose()}
      style={{ left: placement?.left, top: placement?.top, maxHeight: placement?.maxHeight, visibility: placement ? "visible" : "hidden" }}
      className="fixed z-[60] min-w-[200px] overflow-y-auto rounded-[2px] border border-[#c8c8c8] bg-[#f2f2f2] py-1 text-[12px] text-[#1c1c1c] shadow-[0_6px_24px_rgba(0,0,0,0.45)]"
    >
      {items.map((item, i) => {
        if (item.kind === "separator") return <div key={`sep-${i}`} role="separator" className="my-1 h-px bg-[#d4d4d4]" />;
        const hasSubmenu = item.submenu !== undefined;
        const isOpen = openSubmenu === item.id;
        return (
          <button
            key={item.id}
            ref={(el) => {
              if (el) rowRefs.current.set(item.id, el);
              else rowRefs.current.delete(item.id);
            }}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked}
            aria-haspopup={hasSubmenu ? "menu" : undefined}
            aria-expanded={hasSubmenu ? isOpen : undefined}
            disabled={!hasSubmenu && item.disabled}
            onMouseEnter={() => {
              if (hasSubmenu) {
                cancelClose();
                setOpenSubmenu(item.id);
              } else if (openSubmenu) {
                scheduleClose();
              }
            }}
            onClick={() => {
              if (hasSubmenu) {
                setOpenSubmenu(item.id);
                return;
              }
              onChoose();
              item.action?.();
            }}
            className={`flex w-full items-center px-2 py-[5px] text-left enabled:hover:bg-[#c5daf0] disabled:text-[#9a9a9a] ${isOpen ? "bg-[#d8d8d8]" : ""}`}
          >
            <span className="flex w-[14px] shrink-0 items-center text-[11px]">
              {item.checked ? "✓" : item.swatch ? <span className="h-2.5 w-2.5 rounded-full" style={{ background: item.swatch }} /> : null}
            </span>
            <span className="flex-1 whitespace-nowrap">{item.label}</span>
            {hasSubmenu ? (
              <ChevronDownIcon className="ml-6 -rotate-90 text-[#777777]" />
            ) : (
              item.shortcut && (
                <span
                  data-shortcut-inert={item.shortcutInert || undefined}
                  className={`ml-6 text-[11px] whitespace-nowrap ${item.shortcutInert ? "text-[#b8b8b8]" : "text-[#777777]"}`}
                >
                  {item.shortcut}
                </span>
              )
            )}
          </button>
        );
      })}
      {openItem?.kind === "item" && openItem.submenu && openRow && (
        <MenuPanel
          label={openItem.label}
          items={openItem.submenu}
          place={(panel, win) => submenuPlacement(openRow.getBoundingClientRect(), panel, win)}
          onChoose={onChoose}
        />
      )}
    </div>
  );
}
