// The signed-in frame: the title bar over the page of the page store, inside
// the view states every page shares. Created anew at each sign-in.
import { DebugConsole } from "../settings/DebugConsole";
import { debugModeStore, selectDebugMode } from "../settings/debugModeStore";
import { PlaceholderPage } from "../settings/PlaceholderPage";
import { SettingsPage } from "../settings/SettingsPage";
import { ProfilePage } from "../auth/ProfilePage";
import { AlbumPage } from "../album/AlbumPage";
import { HomePage } from "../library/HomePage";
import { useGallerySession } from "../gallery/useGallerySession";
import { useImportEventBridge } from "../library/importEventBridge";
import { refreshAlbums } from "../photos/libraryStore";
import { useEffect } from "react";
import { AlbumPhotoViewModeProvider } from "../kit/AlbumPhotoViewMode";
import { pageStore, selectActivePage, type PageId } from "../kit/pageStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { TitleBar } from "./TitleBar";
import { UpdateCheckProvider } from "../updater/UpdateCheckProvider";
import { WorkspaceChromeProvider } from "../kit/WorkspaceChrome";

function PageView({ page }: { page: PageId }) {
  switch (page) {
    case "settings":
      return <SettingsPage />;
    case "profile":
      return <ProfilePage />;
    case "help":
      return <PlaceholderPage title={strings.pages.help} />;
    case "about":
      return <PlaceholderPage title={strings.pages.about} />;
    case "debug":
      return <DebugConsole />;
    case "home":
      return <HomePage />;
    case "album":
      return <AlbumPage />;
    default:
      // The upload page has no view in this build yet.
      return null;
  }
}

export function AppShell() {
  useImportEventBridge();
  useEffect(() => void refreshAlbums(), []);
  useGallerySession();
  const page = useStore(pageStore, selectActivePage);
  const debugMode = useStore(debugModeStore, selectDebugMode);
  return (
    <UpdateCheckProvider>
      <AlbumPhotoViewModeProvider>
      <WorkspaceChromeProvider>
        <div className="flex h-full flex-col bg-app" data-testid="app-shell">
          <TitleBar />
          <main
            data-page={page}
            className={`min-h-0 flex-1 ${page === "album" ? "overflow-hidden" : "overflow-x-hidden overflow-y-auto"}`}
          >
            <PageView page={page === "debug" && !debugMode ? "home" : page} />
          </main>
        </div>
      </WorkspaceChromeProvider>
      </AlbumPhotoViewModeProvider>
    </UpdateCheckProvider>
  );
}
