// The culling workspace of the open album: start a cull, follow and cancel
// it, and review the completed run in the grouped grid with its scores.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CULL_PROGRESS_EVENT, type CullProgress } from "../api/cull";
import { useAlbumPhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { MiddleTruncate } from "../kit/ui/MiddleTruncate";
import { useNativeEvent } from "../kit/useNativeEvent";
import { useWorkspaceChrome } from "../kit/WorkspaceChrome";
import { ExportDialog } from "../export/ExportDialog";
import { useExportJob, type ExportJobState } from "../export/exportJob";
import { isAsideShown, useDockedAsides } from "../photos/browser/asideLayout";
import { useFocusedSelection } from "../photos/browser/focusedSelection";
import { useGridArrowKeys } from "../photos/browser/gridArrowKeys";
import { PhotoBrowser } from "../photos/browser/PhotoBrowser";
import { usePhotoModeController } from "../photos/browser/photoModeController";
import { currentPhotoId, usePhotoMenuCommands } from "../photos/browser/photoStepping";
import { PhotoViewModeBar } from "../photos/browser/PhotoViewModeBar";
import { SortMenu } from "../photos/browser/SortMenu";
import { ThumbnailSizeSlider } from "../photos/browser/ThumbnailSizeSlider";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { photosWithIds } from "../photos/photoOrder";
import { AsideFrame } from "./AsideFrame";
import { activeCategoryCount, categoryCounts, categoryPredicate, type CategoryMap } from "./cullCategories";
import { CullCardBar, CullFooterPill, CullSaveError } from "./CullControls";
import { CullFilterPanel, CullHeaderBar } from "./CullFilterViews";
import { defaultHeaderFilters, headerFiltersActive, matchesHeaderFilters, type HeaderFilters } from "./cullFilters";
import { buildCullList, cullCountText, exportPhotoPaths, focusInGrid, indexSceneGroups, type DuplicatesViewMode } from "./cullList";
import { buildStartCullRequest, type CullPreferences } from "./cullPreferences";
import { CullProgressPanel } from "./CullProgressPanel";
import { mySelectionsCount } from "./cullOverrides";
import { cardColorOf } from "./cullPhotoUi";
import { createCullSession, type CullSessionState } from "./cullSession";
import { InfoSection } from "../photos/InfoSection";
import { PhotoScoresSection } from "./PhotoScoresSection";
import { usePresetShortcuts } from "./presetShortcuts";
import { StartCullDialog } from "./StartCullDialog";
import { SurveyView } from "./SurveyView";
import { cullFooterApiFor, useCullOverrides } from "./useCullOverrides";

const text = strings.cull;
const selectAll = (s: CullSessionState) => s;
const selectExporting = (s: ExportJobState) => s.exporting;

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
  const docked = useDockedAsides();
  const chromeRef = useRef(chrome);
  chromeRef.current = chrome;
  const viewModeRef = useRef(viewMode);
  viewModeRef.current = viewMode;

  const [categoryFilters, setCategoryFilters] = useState<CategoryMap>({});
  const [headerFilters, setHeaderFilters] = useState<HeaderFilters>(defaultHeaderFilters);
  const filtersSetByUser = useRef(false);
  const [duplicatesViewMode, setDuplicatesViewMode] = useState<DuplicatesViewMode>("grouped");
  const [dialogOpen, setDialogOpen] = useState(false);

  const done = state.phase === "done";
  const photoIds = useMemo(() => photos.map((p) => p.id), [photos]);
  const { overrides, controls, rowsByPhotoId: resultsById, uiById } = useCullOverrides(session, photoIds);
  const duplicateIds = useMemo(() => new Set(state.duplicatePhotoIds.map(String)), [state.duplicatePhotoIds]);
  const sceneIndex = useMemo(() => indexSceneGroups(state.sceneGroups), [state.sceneGroups]);
  const categoryContext = useMemo(() => ({ uiById, rowsByPhotoId: resultsById, duplicateIds }), [uiById, resultsById, duplicateIds]);
  const counts = useMemo(() => categoryCounts(photoIds, categoryContext), [photoIds, categoryContext]);
  const headersActive = headerFiltersActive(headerFilters);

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
      passesFilters: (p) => passes(p.id) && matchesHeaderFilters(p, headerFilters, categoryContext),
      categoryFilters,
      headerFiltersActive: headersActive,
      duplicatesViewMode,
      searchQuery: chrome.searchQuery,
      // The key faces panel's person filter comes with that panel.
      personPhotoIds: null,
      personFilterSet: false,
      sceneGroups: state.sceneGroups,
      sceneIndex,
      sortField: viewMode.sortField,
      sortReverse: viewMode.sortReverse,
      ratingOf: (p) => uiById[p.id]?.rating,
    });
  }, [photos, state.phase, categoryFilters, headerFilters, headersActive, categoryContext, duplicatesViewMode, chrome.searchQuery, state.sceneGroups, sceneIndex, viewMode.sortField, viewMode.sortReverse, uiById]);

  const sortedIds = useMemo(() => list.sorted.map((p) => p.id), [list.sorted]);
  const selection = useFocusedSelection(sortedIds);
  useGridArrowKeys({
    enabled: viewMode.mode === "grid",
    photos: list.grid,
    columns: viewMode.shownColumns,
    focusedPhotoId: selection.focusedPhotoId,
    moveToPhoto: selection.moveToPhoto,
  });
  const selectedPhotos = useMemo(() => photosWithIds(photos, selection.selectedIds), [photos, selection.selectedIds]);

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

  // The photo the footer, the Photo menu and the keys act on: the current
  // photo when it is selected, else the first selected one.
  const { selectedIds } = selection;
  const current = currentPhotoId(viewMode.mode, modes.activePhotoId, focusedPhotoId);
  const targetPhotoId = selectedIds.length === 0 ? null : current !== null && selectedIds.includes(current) ? current : selectedIds[0];
  const footerTarget = controls && targetPhotoId !== null ? targetPhotoId : null;
  useEffect(() => {
    chromeRef.current.setCullFooterApi(footerTarget === null ? null : cullFooterApiFor(overrides, footerTarget));
  }, [overrides, footerTarget]);
  useEffect(() => () => chromeRef.current.setCullFooterApi(null), []);
  usePresetShortcuts({
    enabled: done,
    cullControls: controls,
    targetPhotoId,
    hasPhoto: (id) => photoIds.includes(id),
    surveyAvailable,
    openLoupe: (id) => openPhotoIn("loupe")({ id } as LibraryPhoto),
    openSurvey: (id) => openPhotoIn("survey")({ id } as LibraryPhoto),
    loupeZoomEnabled: viewMode.mode === "loupe",
  });
  const renderControls = useCallback((photo: LibraryPhoto) => <CullCardBar overrides={overrides} photoId={photo.id} />, [overrides]);
  const cardBackground = useCallback((photo: LibraryPhoto) => cardColorOf(uiById[photo.id]), [uiById]);

  // Export: offered once the run is done, for the shown photos.
  const exportJob = useExportJob();
  const exporting = useStore(exportJob.store, selectExporting);
  const [exportOpen, setExportOpen] = useState(false);
  const [exportDestination, setExportDestination] = useState<string | undefined>(undefined);
  const exportPaths = useMemo(() => exportPhotoPaths(list.sorted, selection.selectedIds), [list.sorted, selection.selectedIds]);
  useEffect(() => {
    if (!done) {
      setExportOpen(false);
      chromeRef.current.setExportApi(null);
      return;
    }
    chromeRef.current.setExportApi({
      enabled: true,
      exporting,
      open: (destination) => {
        if (destination !== undefined) setExportDestination(destination);
        setExportOpen(true);
      },
    });
  }, [done, exporting]);
  useEffect(() => () => chromeRef.current.setExportApi(null), []);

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

  const clearView = (filters: CategoryMap, setByUser: boolean) => {
    setCategoryFilters(filters);
    setHeaderFilters(defaultHeaderFilters());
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
  const changeCategories = (map: CategoryMap) => {
    filtersSetByUser.current = true;
    setCategoryFilters(map);
  };

  if (state.restoring) {
    return <div className="flex h-full items-center justify-center text-[12px] text-fg-muted">{text.loadingResults}</div>;
  }

  const narrowed = done || activeCategoryCount(categoryFilters) > 0 || headersActive || chrome.searchQuery.trim() !== "";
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
      {done && (
        <CullFilterPanel
          title={text.filters}
          onRestart={restart}
          categories={categoryFilters}
          onCategoriesChange={changeCategories}
          counts={counts}
          mySelectionsCount={mySelectionsCount(uiById)}
          hideMySelections
        />
      )}
    </AsideFrame>
  );
  const rightAside = (
    <AsideFrame title={cullPanels ? text.infoTitle : text.imageInfoTitle}>
      {cullPanels && <PhotoScoresSection selectedCount={selectedCount} row={singleRow} />}
      <InfoSection photos={selectedPhotos} />
    </AsideFrame>
  );
  const survey = viewMode.mode === "survey";
  const countText = cullCountText(photos.length, filteredCount, selectedCount);
  const headerBar =
    state.inSession && chrome.filtersOpen ? (
      <CullHeaderBar
        photos={photos}
        filters={headerFilters}
        onFiltersChange={setHeaderFilters}
        categories={categoryFilters}
        onCategoriesChange={changeCategories}
        counts={counts}
        mySelectionsCount={mySelectionsCount(uiById)}
        onRestart={restart}
        showCategoryDropdown={survey && done}
        duplicatesViewMode={duplicatesViewMode}
        onDuplicatesViewModeChange={setDuplicatesViewMode}
      />
    ) : undefined;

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
        hideLeftAside={survey || !isAsideShown("left", docked, chrome)}
        hideRightAside={survey || !isAsideShown("right", docked, chrome)}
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
        renderControls={controls ? renderControls : undefined}
        cardBackground={controls ? cardBackground : undefined}
        mainHeader={headerBar}
        renderPhotoView={(mode) =>
          mode === "survey" ? (
            <SurveyView
              photos={list.sorted}
              activePhotoId={modes.activePhotoId}
              sceneIndex={sceneIndex}
              onActivePhotoIdChange={showPhoto}
              onBackToGrid={modes.backToGrid}
              cullControls={controls}
            />
          ) : null
        }
        emptyMessage={filteredEmpty ? text.emptyFiltered : text.emptyIdle}
        emptyVariant={filteredEmpty ? "no-images" : "plain"}
        mainFooter={
          // Three cells; the sides give way (the count truncates) instead of
          // running under the pill, which is centred where the footer is wide.
          <footer className="@container h-9 shrink-0 border-t border-line px-2 text-[11px] text-fg-muted">
            <div className="grid h-full grid-cols-[minmax(0,1fr)_auto_auto] items-center gap-2 @min-[640px]:grid-cols-[minmax(0,1fr)_auto_minmax(0,1fr)]">
              <div className="flex min-w-0 items-center gap-2 overflow-hidden">
                <PhotoViewModeBar />
                <SortMenu />
                <span data-testid="cull-count" className="flex min-w-0">
                  <MiddleTruncate text={countText} tailLength={12} />
                </span>
              </div>
              {footerTarget !== null ? <CullFooterPill overrides={overrides} photoId={footerTarget} /> : <span />}
              <div className="flex min-w-0 items-center justify-end gap-2">
                <CullSaveError overrides={overrides} />
                <ThumbnailSizeSlider />
              </div>
            </div>
          </footer>
        }
      />
      <ExportDialog
        open={exportOpen}
        onClose={() => setExportOpen(false)}
        photoCount={exportPaths.length}
        photoPaths={exportPaths}
        albumId={Number(albumId)}
        job={exportJob}
        onPreset={(presetId) => void exportJob.runPreset(presetId, exportPaths, Number(albumId))}
        initialDestination={exportDestination}
      />
      {dialogOpen && <StartCullDialog photographyTypeId={photographyTypeId} onStart={start} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
