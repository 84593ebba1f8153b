// The key-faces person the culling grid is narrowed to, and that person's
// photo ids once loaded. Every change takes a new token, so the answer of a
// superseded request is dropped.
import { listAlbumFacePersonPhotos } from "../api/cull";
import { createStore, type Store } from "../app/store";

export interface PersonFilterState {
  personId: string | null;
  // Null while no person is chosen or the ids are loading.
  photoIds: ReadonlySet<string> | null;
}

export interface PersonFilter {
  store: Store<PersonFilterState>;
  choose(personId: string): Promise<void>;
  clear(): void;
}

export function createPersonFilter(albumId: string): PersonFilter {
  const store = createStore<PersonFilterState>({ personId: null, photoIds: null });
  let token = 0;
  const clear = () => {
    token++;
    store.setState({ personId: null, photoIds: null });
  };
  return {
    store,
    clear,
    async choose(personId) {
      const mine = ++token;
      store.setState({ personId, photoIds: null });
      try {
        const { photoIds } = await listAlbumFacePersonPhotos(Number(albumId), personId);
        if (mine === token) store.setState({ photoIds: new Set(photoIds.map(String)) });
      } catch (error) {
        console.debug("[KeyFaces] listAlbumFacePersonPhotos failed", error);
        if (mine === token) clear();
      }
    },
  };
}
