// The cull filter views: the category panel (full in the left aside, compact
// inside the survey's drop-down) and the header bar above the grid.
import { useMemo, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { strings } from "../kit/strings";
import { InfoTip } from "../kit/ui/InfoTip";
import { CollapsibleSection } from "../kit/ui/CollapsibleSection";
import type { LibraryPhoto } from "../photos/libraryRecords";
import {
  activeCategoryCount,
  CATEGORY_GROUPS,
  COLOR_DOTS,
  checkInTree,
  isIndeterminate,
  toggleAlone,
  type CategoryCounts,
  type CategoryGroup,
  type CategoryId,
  type CategoryMap,
} from "./cullCategories";
import {
  CAPTURE_INFO_FIELDS,
  captureInfoOptions,
  pressFlag,
  toggleCaptureInfo,
  toggleStar,
  type HeaderFilters,
  type WithOrWithout,
} from "./cullFilters";
import { ChevronIcon, FlagIcon, RejectIcon, StackIcon, StarIcon, UnflagIcon } from "./cullIcons";
import type { DuplicatesViewMode } from "./cullList";
import { placeDropdown } from "./popupPlacement";
import { usePopup } from "./usePopup";

const text = strings.cullFilters;

function Checkbox({ id, label, checked, indeterminate, onChange }: { id: string; label: string; checked: boolean; indeterminate?: boolean; onChange(value: boolean): void }) {
  return (
    <input
      id={`cull-filter-${id}`}
      type="checkbox"
      aria-label={label}
      checked={checked}
      ref={(el) => {
        if (el) el.indeterminate = indeterminate === true;
      }}
      onChange={(event) => onChange(event.target.checked)}
      className="h-3 w-3 accent-[#4E7650]"
    />
  );
}

export interface CullFilterPanelProps {
  onRestart(): void;
  categories: CategoryMap;
  onCategoriesChange(map: CategoryMap): void;
  counts: CategoryCounts;
  mySelectionsCount: number;
  compact?: boolean;
  hideMySelections?: boolean;
  title?: string;
}

export function CullFilterPanel(props: CullFilterPanelProps) {
  const { categories, counts } = props;
  const [expanded, setExpanded] = useState<Record<string, boolean>>({ "ai-selections": true, "for-review": true });
  const check = (id: CategoryId, value: boolean) => props.onCategoriesChange(checkInTree(categories, id, value));
  const restart = (
    <button type="button" className="rounded px-2 py-0.5 text-[11px] text-fg-2 hover:bg-white/10" onClick={props.onRestart}>
      {strings.cull.restart}
    </button>
  );
  const row = (id: CategoryId, label: string, count: number, extra?: ReactNode, indent = false, indeterminate = false) => (
    <div key={id} className={`flex h-6 items-center gap-2 text-[12px] text-fg ${indent ? "pl-5" : ""}`}>
      <Checkbox id={id} label={label} checked={categories[id] === true} indeterminate={indeterminate} onChange={(v) => check(id, v)} />
      <label htmlFor={`cull-filter-${id}`} className="min-w-0 flex-1 truncate">
        {label}
      </label>
      <span className="text-[11px] text-fg-muted">{count}</span>
      {extra}
    </div>
  );
  const group = (g: CategoryGroup) => {
    const open = expanded[g.id] !== false;
    return (
      <div key={g.id}>
        {row(
          g.id,
          g.label,
          counts[g.id],
          <>
            <span className="flex items-center gap-0.5 text-[10px] text-fg-muted">
              <StarIcon size={9} filled />
              {g.stars}
            </span>
            <button
              type="button"
              aria-label={open ? text.collapse(g.label) : text.expand(g.label)}
              className="flex h-4 w-4 items-center justify-center text-fg-muted"
              onClick={() => setExpanded({ ...expanded, [g.id]: !open })}
            >
              <ChevronIcon open={open} />
            </button>
          </>,
          false,
          isIndeterminate(categories, g.id),
        )}
        {open &&
          g.children.map((c) =>
            row(c.id, c.label, counts[c.id], c.swatch ? <span className="h-2 w-2 rounded-full" style={{ background: c.swatch }} /> : undefined, true),
          )}
      </div>
    );
  };
  const footerToggle = (id: "duplicates" | "unrated", label: string, icon: ReactNode) => (
    <button
      type="button"
      aria-pressed={categories[id] === true}
      className={`flex flex-1 items-center justify-center gap-1 rounded px-2 py-1 text-[11px] ${categories[id] === true ? "bg-white/15 text-fg" : "text-fg-2 hover:bg-white/5"}`}
      onClick={() => props.onCategoriesChange(toggleAlone(categories, id))}
    >
      {icon}
      {label}
      <span className="text-fg-muted">{counts[id]}</span>
    </button>
  );
  const body = (
    <div className="flex flex-col gap-0.5">
      {!props.hideMySelections && (
        <div className="flex items-center gap-1">
          <FlagIcon size={10} />
          {row("my-selections", "My Selections", props.mySelectionsCount)}
        </div>
      )}
      {CATEGORY_GROUPS.map(group)}
      <div className="mt-1 flex gap-1">
        {footerToggle("duplicates", "Duplicates", <StackIcon size={10} />)}
        {footerToggle("unrated", "Unrated", <StarIcon size={10} />)}
      </div>
    </div>
  );
  if (props.compact) {
    return (
      <div className="flex flex-col gap-1 p-2" data-testid="cull-filter-panel">
        <div>{restart}</div>
        {body}
      </div>
    );
  }
  return (
    <div data-testid="cull-filter-panel">
      <CollapsibleSection
        title={props.title ?? text.title}
        trailing={
          <>
            <InfoTip label={text.aboutLabel}>{text.about}</InfoTip>
            {restart}
          </>
        }
      >
        <div className="px-3 pb-2">{body}</div>
      </CollapsibleSection>
    </div>
  );
}

export function DropdownMenu({ label, children, keepOpen }: { label: string; children(close: () => void): ReactNode; keepOpen?: boolean }) {
  const popup = usePopup((anchor, panel) => placeDropdown(anchor, panel.width, window.innerWidth));
  const close = () => {
    if (!keepOpen) popup.setOpen(false);
  };
  return (
    <>
      <button
        ref={popup.anchorRef}
        type="button"
        aria-expanded={popup.open}
        className="flex h-6 shrink-0 items-center gap-1 whitespace-nowrap rounded px-2 text-[11px] text-fg-2 hover:bg-white/10"
        onClick={() => popup.setOpen(!popup.open)}
      >
        {label}
        <ChevronIcon open={popup.open} />
      </button>
      {popup.open &&
        createPortal(
          <div
            ref={popup.panelRef}
            role="menu"
            aria-label={label}
            className="fixed z-50 max-h-[70vh] overflow-y-auto rounded border border-line bg-surface-2 py-1 text-[12px] text-fg shadow-lg"
            style={{
              left: popup.position?.left ?? 0,
              top: popup.position?.top ?? 0,
              minWidth: popup.position?.minWidth ?? 176,
              visibility: popup.position ? "visible" : "hidden",
            }}
          >
            {children(close)}
          </div>,
          document.body,
        )}
    </>
  );
}

function Entry({ active, label, onClick }: { active: boolean; label: string; onClick(): void }) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={active}
      className={`block w-full px-3 py-1 text-left hover:bg-white/10 ${active ? "bg-white/15 font-semibold" : ""}`}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

const Section = ({ title }: { title: string }) => <div className="px-3 pb-0.5 pt-1.5 text-[10px] font-semibold uppercase text-fg-muted">{title}</div>;

const Divider = () => <span className="mx-1 h-4 w-px bg-line" aria-hidden="true" />;

export interface CullHeaderBarProps {
  photos: readonly LibraryPhoto[];
  filters: HeaderFilters;
  onFiltersChange(filters: HeaderFilters): void;
  categories: CategoryMap;
  onCategoriesChange(map: CategoryMap): void;
  counts: CategoryCounts;
  mySelectionsCount: number;
  onRestart(): void;
  showCategoryDropdown: boolean;
  duplicatesViewMode: DuplicatesViewMode;
  onDuplicatesViewModeChange(mode: DuplicatesViewMode): void;
}

export function CullHeaderBar(props: CullHeaderBarProps) {
  const { filters: f, onFiltersChange: set, categories } = props;
  const capture = useMemo(() => captureInfoOptions(props.photos), [props.photos]);
  const choice = <K extends keyof HeaderFilters>(key: K, entries: ReadonlyArray<[HeaderFilters[K], string]>, close: () => void) =>
    entries.map(([value, label]) => (
      <Entry
        key={String(value)}
        active={f[key] === value}
        label={label}
        onClick={() => {
          set({ ...f, [key]: value });
          close();
        }}
      />
    ));
  const withOrWithout = (key: "warnings" | "duplicates" | "faces", labels: [string, string]) =>
    choice<typeof key>(key, [["all", text.all], ["with", labels[0]], ["without", labels[1]]] as Array<[WithOrWithout, string]>, () => {});
  const flagButton = (flag: "picked" | "unflagged" | "rejected", label: string, icon: ReactNode) => (
    <button
      type="button"
      aria-label={label}
      aria-pressed={f.flag === flag}
      className={`flex h-6 w-6 items-center justify-center rounded ${f.flag === flag ? "bg-white/15 text-fg" : "text-fg-muted hover:bg-white/5"}`}
      onClick={() => set(pressFlag(f, flag))}
    >
      {icon}
    </button>
  );
  const activeCount = activeCategoryCount(categories);
  return (
    // Wraps onto a second row on a narrow window rather than scrolling or
    // running under the grid.
    <div className="flex min-h-[34px] shrink-0 flex-wrap items-center gap-0.5 border-b border-line px-2 py-[5px]" data-testid="cull-header-bar">
      <span className="px-1 text-[12px] text-fg-muted">{text.atLeast}</span>
      {[1, 2, 3, 4, 5].map((n) => (
        <button
          key={n}
          type="button"
          aria-label={text.stars(n)}
          aria-pressed={f.stars.has(n)}
          className="flex h-6 w-5 items-center justify-center"
          style={{ color: f.stars.has(n) ? "#e8c547" : "#6b6b6b" }}
          onClick={() => set(toggleStar(f, n))}
        >
          <StarIcon size={11} filled={f.stars.has(n)} />
        </button>
      ))}
      <button
        type="button"
        aria-label={text.stars(0)}
        aria-pressed={f.stars.has(0)}
        className={`flex h-6 w-5 items-center justify-center rounded text-[11px] ${f.stars.has(0) ? "bg-white/15 text-fg" : "text-fg-muted"}`}
        onClick={() => set(toggleStar(f, 0))}
      >
        0
      </button>
      <Divider />
      {flagButton("picked", text.showPicked, <FlagIcon size={11} />)}
      {flagButton("unflagged", text.showUnflagged, <UnflagIcon size={11} />)}
      {flagButton("rejected", text.showRejected, <RejectIcon size={11} />)}
      <Divider />
      {COLOR_DOTS.map((dot) => (
        <button
          key={dot.id}
          type="button"
          aria-label={text.filterDot(dot.id)}
          aria-pressed={categories[dot.id] === true}
          className="flex h-6 w-5 items-center justify-center"
          onClick={() => props.onCategoriesChange(toggleAlone(categories, dot.id))}
        >
          <span
            className="block h-2.5 w-2.5 rounded-full"
            style={{ background: dot.color, boxShadow: categories[dot.id] === true ? "0 0 0 2px #e5e5e5" : undefined }}
          />
        </button>
      ))}
      <Divider />
      <DropdownMenu label={text.fileType}>
        {(close) => choice("fileType", [["all", text.all], ["raw", text.raw], ["jpeg", text.jpeg]], close)}
      </DropdownMenu>
      <DropdownMenu label={text.orientation}>
        {(close) => choice("orientation", [["all", text.all], ["landscape", text.landscape], ["portrait", text.portrait]], close)}
      </DropdownMenu>
      <DropdownMenu label={text.composition}>
        {(close) => choice("composition", [["all", text.all], ["single", text.single], ["duo", text.duo], ["group", text.group]], close)}
      </DropdownMenu>
      <DropdownMenu label={text.captureInfo} keepOpen>
        {() =>
          CAPTURE_INFO_FIELDS.map(({ key, label }) => (
            <div key={key}>
              <Section title={label} />
              {capture[key].length === 0 ? (
                <div className="px-3 py-1 text-fg-muted">{text.none}</div>
              ) : (
                capture[key].map((value) => (
                  <Entry key={value} active={f.captureInfo[key].has(value)} label={value} onClick={() => set(toggleCaptureInfo(f, key, value))} />
                ))
              )}
            </div>
          ))
        }
      </DropdownMenu>
      <DropdownMenu label={text.others} keepOpen>
        {() => (
          <>
            <Section title={text.warnings} />
            {withOrWithout("warnings", [text.withWarnings, text.withoutWarnings])}
            <Section title={text.duplicates} />
            {withOrWithout("duplicates", [text.withDuplicates, text.withoutDuplicates])}
            <Section title={text.face} />
            {withOrWithout("faces", [text.withFaces, text.withoutFaces])}
          </>
        )}
      </DropdownMenu>
      {categories.duplicates === true && (
        <div role="group" aria-label={text.viewMode} className="ml-1 flex items-center gap-1 text-[11px] text-fg-2">
          {text.view}
          {(["grouped", "individual"] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              aria-pressed={props.duplicatesViewMode === mode}
              className={`rounded px-1.5 py-0.5 ${props.duplicatesViewMode === mode ? "bg-white/15 text-fg" : "hover:bg-white/5"}`}
              onClick={() => props.onDuplicatesViewModeChange(mode)}
            >
              {mode === "grouped" ? text.grouped : text.individual}
            </button>
          ))}
        </div>
      )}
      {props.showCategoryDropdown && (
        <div className="ml-auto">
          <DropdownMenu label={text.dropdownLabel(activeCount)} keepOpen>
            {() => (
              <CullFilterPanel
                onRestart={props.onRestart}
                categories={categories}
                onCategoriesChange={props.onCategoriesChange}
                counts={props.counts}
                mySelectionsCount={props.mySelectionsCount}
                compact
              />
            )}
          </DropdownMenu>
        </div>
      )}
    </div>
  );
}
