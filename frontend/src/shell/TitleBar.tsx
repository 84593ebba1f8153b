// The window's own title bar: the logo, the menus, the drag region and the
// window buttons, the window-wide keys the menus announce, and the
// Preferences dialog. Pressing the bar moves the window; a double press
// maximises or restores it.
import { useEffect, useRef, useState } from "react";
import { openUrl } from "../api/opener";
import { closeWindow } from "../api/window";
import logo from "../assets/logo.png";
import { logout } from "../auth/authStore";
import { closeAlbum, libraryStore, selectProjectOpen } from "../photos/libraryStore";
import { debugModeStore, selectDebugMode } from "../settings/debugModeStore";
import { DEFAULT_PREFERENCE_SECTION, type PreferenceSectionId } from "../settings/preferenceSections";
import { PreferencesDialog } from "../settings/PreferencesDialog";
import { useAlbumPhotoViewMode, type PhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { feedbackMailtoUrl } from "./feedbackLink";
import { menuCommandHandlers, type MenuCommandHandlersState } from "../kit/menuCommandHandlers";
import { MenuPanel } from "./MenuPanel";
import { buildMenus, navigateTo, topLevelPanelPlacement } from "./menus";
import { pageStore, selectActivePage, setActivePage, type PageId } from "../kit/pageStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { listen, useSubscription } from "../kit/useSubscription";
import { onDragRegionPress, WindowButtons } from "./WindowControls";
import { handleWindowKey, type WindowKeyContext } from "./windowKeys";
import { useOptionalWorkspaceChrome } from "../kit/WorkspaceChrome";
import { requestToggle } from "../kit/zoomToggleStore";
import { useOptionalUpdateCheck } from "../updater/UpdateCheckProvider";

const selectHandlers = (s: MenuCommandHandlersState) => s;

export function TitleBar() {
  const activePage = useStore(pageStore, selectActivePage);
  const projectOpen = useStore(libraryStore, selectProjectOpen);
  const handlers = useStore(menuCommandHandlers, selectHandlers);
  const debugMode = useStore(debugModeStore, selectDebugMode);
  const viewMode = useAlbumPhotoViewMode();
  const chrome = useOptionalWorkspaceChrome();
  const updateCheck = useOptionalUpdateCheck();
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [preferencesSection, setPreferencesSection] = useState<PreferenceSectionId>(DEFAULT_PREFERENCE_SECTION);
  const titleRefs = useRef(new Map<string, HTMLButtonElement>());

  // The debug console is shown only in debug mode.
  useEffect(() => {
    if (activePage === "debug" && !debugMode) setActivePage("home");
  }, [activePage, debugMode]);

  // An open menu closes on a press outside the titles and every panel.
  useSubscription(() => {
    if (!openMenu) return undefined;
    return listen(
      window,
      "mousedown",
      (event) => {
        const target = event.target as Element | null;
        if (!target?.closest?.("[data-menu-panel],[data-menu-title]")) setOpenMenu(null);
      },
      true,
    );
  }, [openMenu]);

  const navigate = (page: PageId) => {
    navigateTo(page, selectProjectOpen(libraryStore.getState()), closeAlbum, setActivePage);
    setOpenMenu(null);
  };
  const requestPhotoMode = (mode: PhotoViewMode) => {
    if (!selectProjectOpen(libraryStore.getState())) return;
    setActivePage("album");
    viewMode.requestMode(mode);
  };
  const openPreferences = () => {
    setOpenMenu(null);
    setPreferencesOpen(true);
  };

  // The keys read the state of the moment of the press.
  const keyContext = useRef<WindowKeyContext | null>(null);
  keyContext.current = {
    projectOpen,
    surveyEnabled: viewMode.surveyEnabled,
    handlers,
    exportApi: chrome?.exportApi ?? null,
    closeMenu: () => setOpenMenu(null),
    requestPhotoMode,
    openPreferences,
    openHelp: () => navigate("help"),
    closeWindow,
  };
  useSubscription(() => listen(window, "keydown", (event) => keyContext.current && handleWindowKey(event, keyContext.current), true), []);

  const menus = buildMenus({
    activePage,
    projectOpen,
    photoMode: viewMode.mode,
    surveyEnabled: viewMode.surveyEnabled,
    exportApi: chrome?.exportApi ?? null,
    cullFooterApi: chrome?.cullFooterApi ?? null,
    showFileNameInGrid: chrome?.showFileNameInGrid ?? true,
    showFileExtInGrid: chrome?.showFileExtInGrid ?? true,
    handlers,
    debugMode,
    navigate,
    requestPhotoMode,
    toggleShowFileNameInGrid: () => chrome?.toggleShowFileNameInGrid(),
    toggleShowFileExtInGrid: () => chrome?.toggleShowFileExtInGrid(),
    requestZoomToggle: requestToggle,
    openPreferences,
    closeWindow,
    signOut: () => void logout(),
    openFeedback: () => void openUrl(feedbackMailtoUrl()).catch(() => {}),
    openCheckForUpdates: updateCheck
      ? () => {
          setOpenMenu(null);
          updateCheck.openCheckForUpdates();
        }
      : null,
  });
  const open = menus.find((m) => m.title === openMenu);
  const anchor = openMenu ? titleRefs.current.get(openMenu) : undefined;

  return (
    <>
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
        <WindowButtons />
        {open && anchor && (
          <MenuPanel
            key={open.title}
            label={open.title}
            items={open.items}
            place={(panel, win) => topLevelPanelPlacement(anchor.getBoundingClientRect(), panel, win)}
            onChoose={() => setOpenMenu(null)}
          />
        )}
      </header>
        {preferencesOpen && (
          <PreferencesDialog section={preferencesSection} onSection={setPreferencesSection} onClose={() => setPreferencesOpen(false)} />
        )}
    </>
  );
}
