// The culling workspace of the open album: start a cull, follow and cancel
// it, and review the completed run in the grouped grid with its scores.
import { useEffect, useMemo, useRef, useState } from "react";
import { CULL_PROGRESS_EVENT, type CullProgress } from "../api/cull";
import { useAlbumPhotoViewMode } from "../app/AlbumPhotoViewMode";
import { useStore } from "../app/store";
import { strings } from "../app/strings";
import { Button } from "../app/ui/Button";
import { useNativeEvent } from "../app/useNativeEvent";
import { useWorkspaceChrome } from "../app/WorkspaceChrome";
import { useFocusedSelection } from "../library/browser/focusedSelection";
import { useGridArrowKeys } from "../library/browser/gridArrowKeys";
import { PhotoBrowser } from "../library/browser/PhotoBrowser";
import { usePhotoModeController } from "../library/browser/photoModeController";
import { usePhotoMenuCommands } from "../library/browser/photoStepping";
import { PhotoViewModeBar } from "../library/browser/PhotoViewModeBar";
import { SortMenu } from "../library/browser/SortMenu";
import { ThumbnailSizeSlider } from "../library/browser/ThumbnailSizeSlider";
import type { LibraryPhoto } from "../library/libraryRecords";
import { AsideFrame } from "./AsideFrame";
import { CategoryFilterList } from "./CategoryFilterList";
import { categoryCounts, categoryPredicate, checkedCategories, type CategoryFilterMap } from "./categoryFilters";
import { buildCullList, cullCountText, focusInGrid, indexSceneGroups, type DuplicatesViewMode } from "./cullList";
import { buildStartCullRequest, type CullPreferences } from "./cullPreferences";
import { CullProgressPanel } from "./CullProgressPanel";
import { createCullSession, type CullSessionState } from "./cullSession";
import { InfoSection } from "./InfoSection";
import { PhotoScoresSection } from "./PhotoScoresSection";
import { StartCullDialog } from "./StartCullDialog";

const text = strings.cull;
const selectAll = (s: CullSessionState) => s;

export interface CullWorkspaceProps {
  albumId: string;
  photos: LibraryPhoto[];
  photographyTypeId: string;
}

export function CullWorkspace({ albumId, photos, photographyTypeId }: CullWorkspaceProps) {
  const session = useMemo(() => createCullSession(albumId), [albumId]);
  useEffect(() => {
    void session.restore();
    return () => session.dispose();
  }, [session]);
  useNativeEvent<CullProgress>(CULL_PROGRESS_EVENT, (event) => session.handleProgress(event));
  const state = useStore(session.store, selectAll);

  const chrome = useWorkspaceChrome();
  const viewMode = useAlbumPhotoViewMode();
  const chromeRef = useRef(chrome);
  chromeRef.current = chrome;
  const viewModeRef = useRef(viewMode);
  viewModeRef.current = viewMode;

  const [categoryFilters, setCategoryFilters] = useState<CategoryFilterMap>({});
  const filtersSetByUser = useRef(false);
  const [duplicatesViewMode, setDuplicatesViewMode] = useState<DuplicatesViewMode>("grouped");
  const [dialogOpen, setDialogOpen] = useState(false);

  const done = state.phase === "done";
  const resultsById = useMemo(() => new Map(state.results.map((r) => [String(r.photoId), r])), [state.results]);
  const duplicateIds = useMemo(() => new Set(state.duplicatePhotoIds.map(String)), [state.duplicatePhotoIds]);
  const sceneIndex = useMemo(() => indexSceneGroups(state.sceneGroups), [state.sceneGroups]);
  const categoryContext = useMemo(() => ({ resultsById, duplicateIds }), [resultsById, duplicateIds]);
  const counts = useMemo(() => categoryCounts(photos.map((p) => p.id), categoryContext), [photos, categoryContext]);

  // A finished run opens on the AI's selected photos unless the user chose
  // filters: set while rendering, so the grid is not drawn first unfiltered.
  const [shownDone, setShownDone] = useState(false);
  if (done !== shownDone) {
    setShownDone(done);
    if (done && !filtersSetByUser.current) setCategoryFilters({ selected: true });
  }

  const list = useMemo(() => {
    const passes = categoryPredicate(categoryFilters, categoryContext);
    return buildCullList({
      photos,
      phase: state.phase,
      passesFilters: (p) => passes(p.id),
      categoryFilters,
      headerFiltersActive: false,
      duplicatesViewMode,
      searchQuery: chrome.searchQuery,
      // The key faces panel's person filter comes with that panel.
      personPhotoIds: null,
      personFilterSet: false,
      sceneGroups: state.sceneGroups,
      sceneIndex,
      sortField: viewMode.sortField,
      sortReverse: viewMode.sortReverse,
      ratingOf: (p) => resultsById.get(p.id)?.rating,
    });
  }, [photos, state.phase, categoryFilters, categoryContext, duplicatesViewMode, chrome.searchQuery, state.sceneGroups, sceneIndex, viewMode.sortField, viewMode.sortReverse, resultsById]);

  const sortedIds = useMemo(() => list.sorted.map((p) => p.id), [list.sorted]);
  const selection = useFocusedSelection(sortedIds);
  useGridArrowKeys({
    enabled: viewMode.mode === "grid",
    photos: list.grid,
    columns: viewMode.gridColumns,
    focusedPhotoId: selection.focusedPhotoId,
    moveToPhoto: selection.moveToPhoto,
  });
  const selectedPhotos = useMemo(() => {
    const byId = new Map(photos.map((p) => [p.id, p]));
    return selection.selectedIds.map((id) => byId.get(id)).filter((p): p is LibraryPhoto => p !== undefined);
  }, [photos, selection.selectedIds]);

  const surveyAvailable = done && state.sceneGroups.length > 0;
  useEffect(() => {
    viewModeRef.current.setSurveyEnabled(surveyAvailable);
    if (state.phase === "idle" || (!surveyAvailable && viewModeRef.current.mode === "survey")) viewModeRef.current.setMode("grid");
  }, [surveyAvailable, state.phase]);

  // Back in the grid, the focus stays on a shown photo, else moves to its
  // group's first shown member, else to the first card.
  const gridRef = useRef(list.grid);
  gridRef.current = list.grid;
  const { focusedPhotoId, setFocusedPhotoId, moveToPhoto } = selection;
  useEffect(() => {
    if (viewMode.mode !== "grid") return;
    const next = focusInGrid(focusedPhotoId, gridRef.current, sceneIndex);
    if (next !== focusedPhotoId && (focusedPhotoId !== null || next === null)) setFocusedPhotoId(next);
  }, [viewMode.mode, list.grid, sceneIndex]);

  // The loupe and survey show the active photo; it is resolved into the grid
  // and focused there on the way back.
  const modes = usePhotoModeController({
    getFocusedPhotoId: () => focusedPhotoId,
    resolveToVisibleId: (id) => (id === null ? null : focusInGrid(id, list.grid, sceneIndex)),
    onEnsureFocus: (id) => {
      if (id !== focusedPhotoId) setFocusedPhotoId(id);
    },
  });
  const openPhotoIn = (mode: "loupe" | "survey") => (photo: LibraryPhoto) => {
    moveToPhoto(photo.id);
    if (mode === "loupe") modes.openLoupe(photo);
    else modes.openSurvey(photo);
  };
  // The photo the loupe moves to becomes the selected and focused one, so the
  // verdict keys act on the photo on screen.
  const showPhoto = (id: string) => {
    modes.setActivePhotoId(id);
    moveToPhoto(id);
  };
  const gridIds = useMemo(() => list.grid.map((p) => p.id), [list.grid]);
  usePhotoMenuCommands({ ids: gridIds, mode: viewMode.mode, activePhotoId: modes.activePhotoId, setActivePhotoId: modes.setActivePhotoId, selection });

  const selectedCount = selection.selectedIds.length;
  const filteredCount = list.sorted.length;
  useEffect(() => {
    chromeRef.current.setCullFiltersAvailable(state.inSession);
  }, [state.inSession]);
  useEffect(() => {
    chromeRef.current.setCullPhotoCounts({ albumPhotoCount: photos.length, filteredCount, selectedCount });
  }, [photos.length, filteredCount, selectedCount]);
  useEffect(
    () => () => {
      chromeRef.current.setCullFiltersAvailable(false);
      chromeRef.current.setCullPhotoCounts(null);
    },
    [],
  );

  const clearView = (filters: CategoryFilterMap, setByUser: boolean) => {
    setCategoryFilters(filters);
    filtersSetByUser.current = setByUser;
    setDuplicatesViewMode("grouped");
    selection.selectNone();
    viewModeRef.current.setMode("grid");
  };
  const start = (prefs: CullPreferences) => {
    setDialogOpen(false);
    clearView({}, false);
    void session.start(buildStartCullRequest(Number(albumId), prefs));
  };
  const restart = () => {
    clearView({ selected: true }, true);
    session.reset();
  };
  const checkCategory = (id: string, checked: boolean) => {
    filtersSetByUser.current = true;
    setCategoryFilters((map) => ({ ...map, [id]: checked }));
  };

  if (state.restoring) {
    return <div className="flex h-full items-center justify-center text-[12px] text-fg-muted">{text.loadingResults}</div>;
  }

  const narrowed = done || checkedCategories(categoryFilters).length > 0 || chrome.searchQuery.trim() !== "";
  const filteredEmpty = photos.length > 0 && list.grid.length === 0 && narrowed;
  const singleRow = selectedCount === 1 ? resultsById.get(selection.selectedIds[0]) : undefined;
  const cullPanels = done && state.results.length > 0;
  const running = state.phase === "running" || state.phase === "cancelling";

  const leftAside = (
    <AsideFrame title={text.asideTitle}>
      {running && (
        <CullProgressPanel
          progress={state.progress}
          progressPhase={state.progressPhase}
          cancelling={state.phase === "cancelling"}
          error={state.error}
          onCancel={() => void session.cancel()}
        />
      )}
      {state.phase === "idle" && (
        <div className="flex flex-col gap-3 p-3">
          <p className="text-[12px] text-fg-2">{text.intro}</p>
          {state.error && <p role="alert" className="text-[12px] text-[#e06c6c]">{state.error}</p>}
          <Button onClick={() => setDialogOpen(true)}>{text.startButton}</Button>
        </div>
      )}
      {done && <CategoryFilterList filters={categoryFilters} counts={counts} onCheck={checkCategory} onRestart={restart} />}
    </AsideFrame>
  );
  const rightAside = (
    <AsideFrame title={cullPanels ? text.infoTitle : text.imageInfoTitle}>
      {cullPanels && <PhotoScoresSection selectedCount={selectedCount} row={singleRow} />}
      <InfoSection photos={selectedPhotos} />
    </AsideFrame>
  );
  const survey = viewMode.mode === "survey";

  return (
    <div className="h-full min-h-0" data-testid="cull-workspace" data-cull-phase={state.phase}>
      <PhotoBrowser
        photoTitle={text.asideTitle}
        photos={list.sorted}
        allPhotos={photos}
        gridPhotos={list.grid}
        groupMetaByPhotoId={list.groupMeta}
        hideSectionHeader
        leftAside={leftAside}
        rightAside={rightAside}
        hideLeftAside={survey || !chrome.leftAsideOpen}
        hideRightAside={survey || !chrome.rightAsideOpen}
        focusedPhotoId={selection.focusedPhotoId}
        isPhotoSelected={selection.isSelected}
        onPhotoClick={selection.handlePhotoClick}
        onPhotoCtrlClick={selection.handlePhotoCtrlClick}
        onPhotoDoubleClick={openPhotoIn("loupe")}
        photoMode={modes.photoMode}
        activePhotoId={modes.activePhotoId}
        onActivePhotoIdChange={showPhoto}
        onBackToGrid={modes.backToGrid}
        sceneGroups={state.sceneGroups}
        onGroupBadgeClick={done ? openPhotoIn("survey") : undefined}
        emptyMessage={filteredEmpty ? text.emptyFiltered : text.emptyIdle}
        emptyVariant={filteredEmpty ? "no-images" : "plain"}
        mainFooter={
          <footer className="flex h-9 shrink-0 items-center gap-2 border-t border-line px-2 text-[11px] text-fg-muted">
            <PhotoViewModeBar />
            <SortMenu />
            <span data-testid="cull-count">{cullCountText(photos.length, filteredCount, selectedCount)}</span>
            <span className="ml-auto">
              <ThumbnailSizeSlider />
            </span>
          </footer>
        }
      />
      {dialogOpen && <StartCullDialog photographyTypeId={photographyTypeId} onStart={start} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
