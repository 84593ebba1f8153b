// The culling workspace of the open album: start a cull, follow and cancel
// it, and review the completed run in the grouped grid with its scores.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CULL_PROGRESS_EVENT, type CullProgress } from "../api/cull";
import { useAlbumPhotoViewMode } from "../app/AlbumPhotoViewMode";
import { useStore } from "../app/store";
import { strings } from "../app/strings";
import { Button } from "../app/ui/Button";
import { useNativeEvent } from "../app/useNativeEvent";
import { useWorkspaceChrome } from "../app/WorkspaceChrome";
import { PhotoGrid } from "../library/browser/PhotoGrid";
import { ThumbnailRequestQueue } from "../library/browser/thumbnailRequestQueue";
import type { LibraryPhoto } from "../library/libraryRecords";
import { AsideFrame } from "./AsideFrame";
import { activeCategoryCount, categoryCounts, passesCategories, type CategoryMap } from "./cullCategories";
import { CullCardBar, CullFooterPill, CullSaveError } from "./CullControls";
import { CullFilterPanel, CullHeaderBar } from "./CullFilterViews";
import { defaultHeaderFilters, headerFiltersActive, matchesHeaderFilters, type HeaderFilters } from "./cullFilters";
import { mySelectionsCount } from "./cullOverrides";
import { cardColorOf } from "./cullPhotoUi";
import { usePresetShortcuts } from "./presetShortcuts";
import { SurveyView } from "./SurveyView";
import { cullFooterApiFor, useCullOverrides } from "./useCullOverrides";
import { buildCullList, cullCountText, indexSceneGroups, type DuplicatesViewMode } from "./cullList";
import { buildStartCullRequest, type CullPreferences } from "./cullPreferences";
import { CullProgressPanel } from "./CullProgressPanel";
import { createCullSession, type CullSessionState } from "./cullSession";
import { PhotoScoresSection } from "./PhotoScoresSection";
import { StartCullDialog } from "./StartCullDialog";

const text = strings.cull;
const selectAll = (s: CullSessionState) => s;
const NO_SELECTION: ReadonlySet<string> = new Set();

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

  const [categoryFilters, setCategoryFilters] = useState<CategoryMap>({});
  const [headerFilters, setHeaderFilters] = useState<HeaderFilters>(defaultHeaderFilters);
  const filtersSetByUser = useRef(false);
  const [duplicatesViewMode, setDuplicatesViewMode] = useState<DuplicatesViewMode>("grouped");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(NO_SELECTION);
  const [focused, setFocused] = useState<string | null>(null);

  const done = state.phase === "done";
  const photoIds = useMemo(() => photos.map((p) => p.id), [photos]);
  const { overrides, controls, rowsByPhotoId: resultsById, uiById } = useCullOverrides(session, photoIds);
  const duplicateIds = useMemo(() => new Set(state.duplicatePhotoIds.map(String)), [state.duplicatePhotoIds]);
  const sceneIndex = useMemo(() => indexSceneGroups(state.sceneGroups), [state.sceneGroups]);
  const categoryContext = useMemo(() => ({ uiById, rowsByPhotoId: resultsById, duplicateIds }), [uiById, resultsById, duplicateIds]);
  const counts = useMemo(() => categoryCounts(photoIds, categoryContext), [photoIds, categoryContext]);
  const headersActive = headerFiltersActive(headerFilters);

  const list = useMemo(
    () =>
      buildCullList({
        photos,
        phase: state.phase,
        passesFilters: (p) => passesCategories(categoryFilters, categoryContext, p.id) && matchesHeaderFilters(p, headerFilters, categoryContext),
        categoryFilters,
        headerFiltersActive: headersActive,
        duplicatesViewMode,
        searchQuery: chrome.searchQuery,
        personPhotoIds: null,
        personFilterSet: false,
        sceneGroups: state.sceneGroups,
        sceneIndex,
        sortField: viewMode.sortField,
        sortReverse: viewMode.sortReverse,
        ratingOf: (p) => uiById[p.id]?.rating,
      }),
    [photos, state.phase, categoryFilters, headerFilters, headersActive, categoryContext, duplicatesViewMode, chrome.searchQuery, state.sceneGroups, sceneIndex, viewMode.sortField, viewMode.sortReverse, uiById],
  );

  // A finished run opens on the AI's selected photos unless the user chose filters.
  useEffect(() => {
    if (done && !filtersSetByUser.current) setCategoryFilters({ selected: true });
  }, [done]);

  const surveyAvailable = done && state.sceneGroups.length > 0;
  useEffect(() => {
    viewModeRef.current.setSurveyEnabled(surveyAvailable);
    if (state.phase === "idle") viewModeRef.current.setMode("grid");
  }, [surveyAvailable, state.phase]);

  const selectedCount = selection.size;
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

  const queue = useMemo(() => new ThumbnailRequestQueue(albumId), [albumId]);
  useEffect(() => () => queue.dispose(), [queue]);

  const clearView = (filters: CategoryMap, setByUser: boolean) => {
    setCategoryFilters(filters);
    setHeaderFilters(defaultHeaderFilters());
    filtersSetByUser.current = setByUser;
    setDuplicatesViewMode("grouped");
    setFocused(null);
    setSelection(NO_SELECTION);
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

  const onPhotoClick = useCallback((photo: LibraryPhoto) => {
    setSelection(new Set([photo.id]));
    setFocused(photo.id);
  }, []);
  const onPhotoCtrlClick = useCallback((photo: LibraryPhoto) => {
    setSelection((s) => {
      const next = new Set(s);
      if (next.has(photo.id)) next.delete(photo.id);
      else next.add(photo.id);
      return next;
    });
    setFocused(photo.id);
  }, []);
  const isPhotoSelected = useCallback((id: string) => selection.has(id), [selection]);
  const choosePhoto = useCallback((photoId: string) => {
    setSelection(new Set([photoId]));
    setFocused(photoId);
  }, []);
  const openMode = useCallback(
    (mode: "loupe" | "survey") => (photoId: string) => {
      choosePhoto(photoId);
      viewModeRef.current.setMode(mode);
    },
    [choosePhoto],
  );
  const onGroupBadgeClick = useCallback((photo: LibraryPhoto) => openMode("survey")(photo.id), [openMode]);
  const renderControls = useCallback((photo: LibraryPhoto) => <CullCardBar overrides={overrides} photoId={photo.id} />, [overrides]);
  const cardBackground = useCallback((photo: LibraryPhoto) => cardColorOf(uiById[photo.id]), [uiById]);

  // The photo the footer, the Photo menu and the keys act on.
  const targetPhotoId = selection.size === 0 ? null : focused !== null && selection.has(focused) ? focused : [...selection][0];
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
    openLoupe: openMode("loupe"),
    openSurvey: openMode("survey"),
    loupeZoomEnabled: viewMode.mode === "loupe",
  });

  if (state.restoring) {
    return <div className="flex h-full items-center justify-center text-[12px] text-fg-muted">{text.loadingResults}</div>;
  }

  const narrowed = done || activeCategoryCount(categoryFilters) > 0 || headersActive || chrome.searchQuery.trim() !== "";
  const filteredEmpty = photos.length > 0 && list.grid.length === 0 && narrowed;
  const singleRow = selection.size === 1 ? resultsById.get([...selection][0]) : undefined;
  const running = state.phase === "running" || state.phase === "cancelling";
  const survey = viewMode.mode === "survey" && surveyAvailable;

  return (
    <div className="flex h-full min-h-0" data-testid="cull-workspace" data-cull-phase={state.phase}>
      {chrome.leftAsideOpen && !survey && (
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
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        {state.inSession && chrome.filtersOpen && (
          <CullHeaderBar
            photos={photos}
            filters={headerFilters}
            onFiltersChange={setHeaderFilters}
            categories={categoryFilters}
            onCategoriesChange={changeCategories}
            counts={counts}
            mySelectionsCount={mySelectionsCount(uiById)}
            onRestart={restart}
            showCategoryDropdown={survey}
            duplicatesViewMode={duplicatesViewMode}
            onDuplicatesViewModeChange={setDuplicatesViewMode}
          />
        )}
        <div className="min-h-0 flex-1 p-2">
          {survey ? (
            <SurveyView
              photos={list.sorted}
              activePhotoId={focused}
              sceneIndex={sceneIndex}
              onActivePhotoIdChange={choosePhoto}
              onBackToGrid={() => viewModeRef.current.setMode("grid")}
              cullControls={controls}
              queue={queue}
            />
          ) : (
          <PhotoGrid
            photos={list.grid}
            columns={viewMode.gridColumns}
            showFileName={chrome.showFileNameInGrid}
            showFileExt={chrome.showFileExtInGrid}
            queue={queue}
            focusedPhotoId={focused}
            isPhotoSelected={isPhotoSelected}
            onPhotoClick={onPhotoClick}
            onPhotoCtrlClick={onPhotoCtrlClick}
            groupMetaByPhotoId={list.groupMeta}
            onGroupBadgeClick={done ? onGroupBadgeClick : undefined}
            renderControls={controls ? renderControls : undefined}
            cardBackground={controls ? cardBackground : undefined}
            emptyMessage={filteredEmpty ? text.emptyFiltered : text.emptyIdle}
            emptyVariant={filteredEmpty ? "no-images" : "plain"}
          />
          )}
        </div>
        <footer className="relative flex h-9 shrink-0 items-center border-t border-line px-3 text-[11px] text-fg-muted">
          <span data-testid="cull-count">{cullCountText(photos.length, filteredCount, selectedCount)}</span>
          {footerTarget !== null && (
            <div className="absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2">
              <CullFooterPill overrides={overrides} photoId={footerTarget} />
            </div>
          )}
          <div className="ml-auto">
            <CullSaveError overrides={overrides} />
          </div>
        </footer>
      </div>
      {chrome.rightAsideOpen && !survey && (
        <AsideFrame title={done && state.results.length > 0 ? text.infoTitle : text.imageInfoTitle}>
          {done && state.results.length > 0 && <PhotoScoresSection selectedCount={selection.size} row={singleRow} />}
        </AsideFrame>
      )}
      {dialogOpen && <StartCullDialog photographyTypeId={photographyTypeId} onStart={start} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
