// Where the photo views put their asides: beside the grid on wide windows,
// over it on narrow ones, so the grid keeps the window's width.
import { useMediaQuery } from "../../kit/useMediaQuery";
import type { AsideSide, WorkspaceChromeState } from "../../kit/WorkspaceChrome";

export const DOCKED_ASIDES_QUERY = "(min-width: 1024px)";

export function useDockedAsides(): boolean {
  return useMediaQuery(DOCKED_ASIDES_QUERY);
}

type AsideToggles = Pick<WorkspaceChromeState, "leftAsideOpen" | "rightAsideOpen" | "asideOverlay">;

// Whether a toggled aside shows: docked, by its own switch; as an overlay,
// when it is the one opened.
export function isAsideShown(side: AsideSide, docked: boolean, toggles: AsideToggles): boolean {
  if (!docked) return toggles.asideOverlay === side;
  return side === "left" ? toggles.leftAsideOpen : toggles.rightAsideOpen;
}
