// The window's own title bar: the logo, the menus, the drag region and the
// window buttons. Pressing the bar moves the window; a double press
// maximises or restores it.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { openUrl } from "../api/opener";
import { closeWindow, minimizeWindow, startDraggingWindow, toggleMaximizeFromTitleBar, toggleMaximizeWindow } from "../api/window";
import logo from "../assets/logo.png";
import { logout } from "../auth/authStore";
import { feedbackMailtoUrl } from "./feedbackLink";
import { buildMenus, topLevelPanelPlacement, type Menu } from "./menus";
import { pageStore, selectActivePage, setActivePage } from "./pageStore";
import { useStore } from "./store";
import { strings } from "./strings";
import { CloseIcon, MaximizeIcon, MinimizeIcon } from "./ui/icons";
import { listen, useSubscription } from "./useSubscription";
import { useOptionalWorkspaceChrome } from "./WorkspaceChrome";

function onDragRegionPress(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || (event.target as Element).closest("[data-no-drag]")) return;
  if (event.detail === 2) toggleMaximizeFromTitleBar();
  else startDraggingWindow();
}

function MenuPanel({ menu, anchor, onDone }: { menu: Menu; anchor: HTMLElement; onDone: () => void }) {
  const panelRef = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  const place = () => {
    const rect = anchor.getBoundingClientRect();
    const width = panelRef.current?.offsetWidth || 220;
    setPlacement(topLevelPanelPlacement(rect, width, { width: window.innerWidth, height: window.innerHeight }));
  };
  useLayoutEffect(place, [anchor]);
  useSubscription(() => listen(window, "resize", place), [anchor]);
  return (
    <div
      ref={panelRef}
      role="menu"
      aria-label={menu.title}
      data-menu-panel
      data-no-drag
      style={{ left: placement?.left, top: placement?.top, maxHeight: placement?.maxHeight, visibility: placement ? "visible" : "hidden" }}
      className="fixed z-[60] min-w-[200px] overflow-y-auto rounded-[2px] border border-[#c8c8c8] bg-[#f2f2f2] py-1 text-[12px] text-[#1c1c1c] shadow-[0_6px_24px_rgba(0,0,0,0.45)]"
    >
      {menu.items.map((item, i) =>
        item.kind === "separator" ? (
          <div key={`sep-${i}`} role="separator" className="my-1 h-px bg-[#d4d4d4]" />
        ) : (
          <button
            key={item.id}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked}
            disabled={item.disabled}
            onClick={() => {
              onDone();
              item.action();
            }}
            className="flex w-full items-center px-2 py-[5px] text-left enabled:hover:bg-[#c5daf0] disabled:text-[#9a9a9a]"
          >
            <span className="w-[14px] shrink-0 text-[11px]">{item.checked ? "✓" : ""}</span>
            <span className="flex-1 whitespace-nowrap">{item.label}</span>
            {item.shortcut && <span className="ml-6 text-[11px] whitespace-nowrap text-[#777777]">{item.shortcut}</span>}
          </button>
        ),
      )}
    </div>
  );
}

export function TitleBar() {
  const activePage = useStore(pageStore, selectActivePage);
  const chrome = useOptionalWorkspaceChrome();
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const titleRefs = useRef(new Map<string, HTMLButtonElement>());

  // The debug page is reached by no navigation of this version.
  useEffect(() => {
    if (activePage === "debug") setActivePage("home");
  }, [activePage]);

  // An open menu closes on a press outside the menus or on Escape.
  useSubscription(() => {
    if (!openMenu) return undefined;
    const onPress = (event: globalThis.MouseEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest("[data-menu-panel],[data-menu-title]")) setOpenMenu(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpenMenu(null);
    };
    const releasePress = listen(window, "mousedown", onPress, true);
    const releaseKey = listen(window, "keydown", onKey, true);
    return () => {
      releasePress();
      releaseKey();
    };
  }, [openMenu]);

  const menus = buildMenus({
    activePage,
    exportApi: chrome?.exportApi ?? null,
    navigate: setActivePage,
    closeWindow,
    signOut: () => void logout(),
    openFeedback: () => void openUrl(feedbackMailtoUrl()).catch(() => {}),
  });
  const open = menus.find((m) => m.title === openMenu);
  const anchor = openMenu ? titleRefs.current.get(openMenu) : undefined;

  return (
    <header
      data-drag-region
      onMouseDown={onDragRegionPress}
      className="flex h-[30px] shrink-0 items-center border-b border-deep bg-[#181818] pl-[10px] select-none"
    >
      <img src={logo} alt={strings.titleBar.logoAlt} draggable={false} className="pointer-events-none h-[14px] max-w-[120px] object-contain" />
      <nav className="ml-1 flex h-full items-center" data-no-drag>
        {menus.map((menu) => (
          <button
            key={menu.title}
            type="button"
            data-menu-title
            ref={(el) => {
              if (el) titleRefs.current.set(menu.title, el);
            }}
            onClick={() => setOpenMenu(openMenu === menu.title ? null : menu.title)}
            onMouseEnter={() => openMenu && setOpenMenu(menu.title)}
            className={`rounded-control px-2 py-0.5 text-[12px] transition-colors ease-out ${
              openMenu === menu.title ? "bg-active text-fg" : "text-[#d0d0d0] hover:bg-hover"
            }`}
          >
            {menu.title}
          </button>
        ))}
      </nav>
      <div className="h-full flex-1" data-drag-region />
      <div className="flex h-full" data-no-drag>
        <button type="button" aria-label={strings.titleBar.minimize} onClick={minimizeWindow} className="flex h-full w-11 items-center justify-center text-icon hover:bg-hover">
          <MinimizeIcon />
        </button>
        <button type="button" aria-label={strings.titleBar.maximize} onClick={toggleMaximizeWindow} className="flex h-full w-11 items-center justify-center text-icon hover:bg-hover">
          <MaximizeIcon />
        </button>
        <button type="button" aria-label={strings.titleBar.close} onClick={closeWindow} className="flex h-full w-11 items-center justify-center text-icon hover:bg-red-600 hover:text-white">
          <CloseIcon />
        </button>
      </div>
      {open && anchor && <MenuPanel menu={open} anchor={anchor} onDone={() => setOpenMenu(null)} />}
    </header>
  );
}
