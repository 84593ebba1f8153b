// The view state the pages of the signed-in frame share with the title bar:
// panels, the grid's file name display, search, and what the culling
// workspace publishes (its export and rating controls, its photo counts).
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

export interface ExportApi {
  enabled: boolean;
  exporting: boolean;
  open(destination?: string): void;
}

export interface CullFooterApi {
  rating(): number | null;
  flag(): string | null;
  colorLabel(): string | null;
  setRating(rating: number): void;
  setFlag(flag: string): void;
  setColorLabel(label: string | null): void;
}

export type AsideSide = "left" | "right";

export interface WorkspaceChromeState {
  filtersOpen: boolean;
  cullFiltersAvailable: boolean;
  // The asides beside the grid on wide windows.
  leftAsideOpen: boolean;
  rightAsideOpen: boolean;
  // On narrow windows the asides are overlays, closed until asked for, one at a time.
  asideOverlay: AsideSide | null;
  searchQuery: string;
  showFileNameInGrid: boolean;
  showFileExtInGrid: boolean;
  exportApi: ExportApi | null;
  openExportToLumvane: boolean;
  cullFooterApi: CullFooterApi | null;
  cullPhotoCounts: Record<string, number> | null;
}

type Setters = { [K in keyof WorkspaceChromeState as `set${Capitalize<K & string>}`]: (value: WorkspaceChromeState[K]) => void };

export type WorkspaceChrome = WorkspaceChromeState &
  Setters & {
    toggleFilters(): void;
    toggleLeftAside(): void;
    toggleRightAside(): void;
    toggleAsideOverlay(side: AsideSide): void;
    toggleShowFileNameInGrid(): void;
    toggleShowFileExtInGrid(): void;
  };

export const initialWorkspaceChrome: WorkspaceChromeState = {
  filtersOpen: true,
  cullFiltersAvailable: false,
  leftAsideOpen: true,
  rightAsideOpen: true,
  asideOverlay: null,
  searchQuery: "",
  showFileNameInGrid: true,
  showFileExtInGrid: true,
  exportApi: null,
  openExportToLumvane: false,
  cullFooterApi: null,
  cullPhotoCounts: null,
};

const WorkspaceChromeContext = createContext<WorkspaceChrome | null>(null);

export function WorkspaceChromeProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState(initialWorkspaceChrome);
  const value = useMemo<WorkspaceChrome>(() => {
    const set =
      <K extends keyof WorkspaceChromeState>(key: K) =>
      (v: WorkspaceChromeState[K]) =>
        setState((s) => ({ ...s, [key]: v }));
    const toggle = (key: "filtersOpen" | "leftAsideOpen" | "rightAsideOpen" | "showFileNameInGrid" | "showFileExtInGrid") => () =>
      setState((s) => ({ ...s, [key]: !s[key] }));
    return {
      ...state,
      setFiltersOpen: set("filtersOpen"),
      setCullFiltersAvailable: set("cullFiltersAvailable"),
      setLeftAsideOpen: set("leftAsideOpen"),
      setRightAsideOpen: set("rightAsideOpen"),
      setAsideOverlay: set("asideOverlay"),
      setSearchQuery: set("searchQuery"),
      setShowFileNameInGrid: set("showFileNameInGrid"),
      setShowFileExtInGrid: set("showFileExtInGrid"),
      setExportApi: set("exportApi"),
      setOpenExportToLumvane: set("openExportToLumvane"),
      setCullFooterApi: set("cullFooterApi"),
      setCullPhotoCounts: set("cullPhotoCounts"),
      toggleFilters: toggle("filtersOpen"),
      toggleLeftAside: toggle("leftAsideOpen"),
      toggleRightAside: toggle("rightAsideOpen"),
      toggleAsideOverlay: (side) => setState((s) => ({ ...s, asideOverlay: s.asideOverlay === side ? null : side })),
      toggleShowFileNameInGrid: toggle("showFileNameInGrid"),
      toggleShowFileExtInGrid: toggle("showFileExtInGrid"),
    };
  }, [state]);
  return <WorkspaceChromeContext.Provider value={value}>{children}</WorkspaceChromeContext.Provider>;
}

export function useWorkspaceChrome(): WorkspaceChrome {
  const value = useContext(WorkspaceChromeContext);
  if (!value) throw new Error("useWorkspaceChrome requires WorkspaceChromeProvider");
  return value;
}

// For the menu bar: nothing outside the provider instead of failing.
export function useOptionalWorkspaceChrome(): WorkspaceChrome | null {
  return useContext(WorkspaceChromeContext);
}
