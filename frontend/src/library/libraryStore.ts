// The library's open album (a project, in the interface). The title bar reads
// whether one is open and closes it when the user leaves for another page.
import { createStore } from "../app/store";

export interface LibraryState {
  activeAlbumId: string | null;
  activeView: string;
}

export const libraryStore = createStore<LibraryState>({ activeAlbumId: null, activeView: "import" });

export const selectActiveAlbumId = (s: LibraryState) => s.activeAlbumId;
export const selectProjectOpen = (s: LibraryState) => s.activeAlbumId !== null;

export function closeAlbum(): void {
  libraryStore.setState({ activeAlbumId: null, activeView: "import" });
}
