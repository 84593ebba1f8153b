// Which page of the signed-in frame is shown. Setting it only changes the id;
// the menus' navigation rule (closing an open project first) lives with them.
import { createStore } from "./store";

export type PageId = "home" | "album" | "upload" | "settings" | "profile" | "help" | "about" | "debug";

export interface ActivePageState {
  activePage: PageId;
}

export const pageStore = createStore<ActivePageState>({ activePage: "home" });

export const selectActivePage = (s: ActivePageState) => s.activePage;

export function setActivePage(page: PageId): void {
  pageStore.setState({ activePage: page });
}
