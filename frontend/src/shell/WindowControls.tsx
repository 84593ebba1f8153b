// The controls of the undecorated window: the drag region (a press moves the
// window, a double press maximises or restores it) and the minimise,
// maximise and close buttons. The title bar carries them, and so does the
// bar of the screens before sign-in, so the window can always be moved and
// closed.
import type { MouseEvent } from "react";
import { closeWindow, minimizeWindow, startDraggingWindow, toggleMaximizeFromTitleBar, toggleMaximizeWindow } from "../api/window";
import logo from "../assets/logo.png";
import { strings } from "../kit/strings";
import { CloseIcon, MaximizeIcon, MinimizeIcon } from "../kit/ui/icons";

// For the element marked data-drag-region; presses inside [data-no-drag] are the controls' own.
export function onDragRegionPress(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || (event.target as Element).closest("[data-no-drag]")) return;
  if (event.detail === 2) toggleMaximizeFromTitleBar();
  else startDraggingWindow();
}

export function WindowButtons() {
  const button = "flex h-full w-11 items-center justify-center text-icon";
  return (
    <div className="flex h-full" data-no-drag>
      <button type="button" aria-label={strings.titleBar.minimize} onClick={minimizeWindow} className={`${button} hover:bg-hover`}>
        <MinimizeIcon />
      </button>
      <button type="button" aria-label={strings.titleBar.maximize} onClick={toggleMaximizeWindow} className={`${button} hover:bg-hover`}>
        <MaximizeIcon />
      </button>
      <button type="button" aria-label={strings.titleBar.close} onClick={closeWindow} className={`${button} hover:bg-red-600 hover:text-white`}>
        <CloseIcon />
      </button>
    </div>
  );
}

// The top bar of the screens before sign-in: the title bar without its menus.
export function WindowBar({ showLogo = true }: { showLogo?: boolean }) {
  return (
    <header
      data-drag-region
      data-testid="window-bar"
      onMouseDown={onDragRegionPress}
      className="relative z-50 flex h-[30px] shrink-0 items-center border-b border-deep bg-[#181818] pl-[10px] select-none"
    >
      {showLogo && (
        <img src={logo} alt={strings.titleBar.logoAlt} draggable={false} className="pointer-events-none h-[14px] max-w-[120px] object-contain" />
      )}
      <div className="h-full flex-1" data-drag-region />
      <WindowButtons />
    </header>
  );
}
