// The small controls that change a photo's verdict: stars, flag buttons and
// the colour-label menu, as the bar under a card or survey tile and as the
// pill in the workspace footer. Each reads its own photo from the overrides
// store, so a change redraws only that photo's controls.
import { useState, type MouseEvent, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import type { CullOverrides } from "./cullOverrides";
import {
  COLOR_MENU_ENTRIES,
  CULL_PALETTE,
  ratingAfterStarClick,
  shownColorLabel,
  type CullColorLabel,
  type CullFlag,
  type CullPhotoUi,
} from "./cullPhotoUi";
import { FlagIcon, RejectIcon, StarIcon, UnflagIcon } from "./cullIcons";
import { placeColorMenu } from "./popupPlacement";
import { usePopup } from "./usePopup";

const text = strings.cullControls;

export function useCullUi(overrides: CullOverrides, photoId: string): CullPhotoUi {
  const entry = useStore(overrides.store, (s) => s.uiById[photoId]);
  return entry ?? overrides.getUi(photoId);
}

export function StarRating({ rating, onChange, compact, dense = false }: { rating: number; onChange(rating: number): void; compact: boolean; dense?: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  const lit = hover ?? rating;
  return (
    <div className="flex items-center" title={compact ? text.setRating : undefined} onMouseLeave={() => setHover(null)}>
      {[1, 2, 3, 4, 5].map((n) => (
        <button
          key={n}
          type="button"
          aria-label={text.applyRating(n)}
          aria-pressed={rating >= n}
          className={`group relative flex h-5 items-center justify-center ${dense ? "w-2.5" : "w-3.5"}`}
          style={{ color: n <= lit ? "#e8c547" : "#6b6b6b" }}
          onMouseEnter={() => setHover(n)}
          onClick={() => onChange(ratingAfterStarClick(rating, n))}
        >
          <StarIcon size={dense ? 9 : 11} filled={n <= lit} />
          {!compact && (
            <span
              role="tooltip"
              className="pointer-events-none absolute bottom-full left-1/2 z-20 mb-1 hidden -translate-x-1/2 items-center gap-1 whitespace-nowrap rounded bg-black/90 px-1.5 py-0.5 text-[10px] text-fg group-hover:flex"
            >
              {text.applyRatingTip(n)}
              <kbd className="rounded bg-white/15 px-1">{n}</kbd>
            </span>
          )}
        </button>
      ))}
    </div>
  );
}

const FLAG_BUTTONS: ReadonlyArray<{ flag: CullFlag; label: string; Icon: typeof FlagIcon; on: string }> = [
  { flag: "picked", label: text.flagPicked, Icon: FlagIcon, on: "#e5e5e5" },
  { flag: "unflagged", label: text.flagUnpicked, Icon: UnflagIcon, on: "#e5e5e5" },
  { flag: "rejected", label: text.flagRejected, Icon: RejectIcon, on: "#d46a6a" },
];

export function FlagButtons({ flag, onChange, tips, dense = false }: { flag: CullFlag; onChange(flag: CullFlag): void; tips: boolean; dense?: boolean }) {
  return (
    <div className="flex items-center">
      {FLAG_BUTTONS.map(({ flag: value, label, Icon, on }) => (
        <button
          key={value}
          type="button"
          aria-label={label}
          aria-pressed={flag === value}
          title={tips ? label : undefined}
          className={`flex h-5 items-center justify-center rounded ${dense ? "w-3" : "w-4"} ${flag === value ? "bg-white/15" : ""}`}
          style={{ color: flag === value ? on : "#7a7a7a" }}
          onClick={() => onChange(value)}
        >
          <Icon size={dense ? 10 : 11} />
        </button>
      ))}
    </div>
  );
}

export function ColorLabelMenu({ ui, onChange, dense = false }: { ui: CullPhotoUi; onChange(label: CullColorLabel): void; dense?: boolean }) {
  const popup = usePopup((anchor, panel) => placeColorMenu(anchor, panel, window.innerWidth));
  const current = shownColorLabel(ui);
  return (
    <>
      <button
        ref={popup.anchorRef}
        type="button"
        aria-label={text.setColorLabel}
        title={text.setColorLabel}
        aria-expanded={popup.open}
        className={`flex h-5 items-center justify-center ${dense ? "w-3" : "w-5"}`}
        onClick={() => popup.setOpen(!popup.open)}
      >
        <span className={`block rounded-full ${dense ? "h-2 w-2" : "h-2.5 w-2.5"}`} style={{ background: CULL_PALETTE[current].dot }} />
      </button>
      {popup.open &&
        createPortal(
          <div
            ref={popup.panelRef}
            role="menu"
            aria-label={text.setColorLabel}
            className="fixed z-50 min-w-[128px] rounded border border-line bg-surface-2 py-1 text-[12px] text-fg shadow-lg"
            style={{ left: popup.position?.left ?? 0, top: popup.position?.top ?? 0, visibility: popup.position ? "visible" : "hidden" }}
            onMouseDown={stop}
            onClick={stop}
          >
            {COLOR_MENU_ENTRIES.map((entry) => (
              <button
                key={entry.value}
                type="button"
                role="menuitemradio"
                aria-checked={current === entry.value}
                className={`flex w-full items-center gap-2 px-3 py-1 text-left hover:bg-white/10 ${current === entry.value ? "font-semibold" : ""}`}
                onClick={() => {
                  popup.setOpen(false);
                  onChange(entry.value);
                }}
              >
                <span className="block h-2.5 w-2.5 rounded-full" style={{ background: CULL_PALETTE[entry.value].dot }} />
                <span className="flex-1">{entry.label}</span>
                {current === entry.value && <span aria-hidden="true">{text.check}</span>}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}

// Presses in the bar never reach the card under it.
const stop = (event: SyntheticEvent | MouseEvent) => event.stopPropagation();

export function CullCardBar({ overrides, photoId }: { overrides: CullOverrides; photoId: string }) {
  const ui = useCullUi(overrides, photoId);
  return (
    <div
      className="flex h-6 items-center justify-between overflow-hidden"
      data-testid="cull-card-bar"
      onClick={stop}
      onDoubleClick={stop}
      onMouseDown={stop}
      onPointerDown={stop}
      onContextMenu={stop}
    >
      {/* Sized to fit the smallest grid card (about 96 px). */}
      <FlagButtons flag={ui.flag} onChange={(flag) => overrides.onFlagChange(photoId, flag)} tips={false} dense />
      <StarRating rating={ui.rating} onChange={(rating) => overrides.onRatingChange(photoId, rating)} compact={false} dense />
      <ColorLabelMenu ui={ui} onChange={(label) => overrides.onColorChange(photoId, label)} dense />
    </div>
  );
}

export function CullFooterPill({ overrides, photoId }: { overrides: CullOverrides; photoId: string }) {
  const ui = useCullUi(overrides, photoId);
  const divider = <span className="mx-1.5 h-4 w-px bg-line" aria-hidden="true" />;
  return (
    <div className="flex items-center rounded-full border border-line bg-surface-2 px-2 py-0.5" data-testid="cull-footer-pill">
      <StarRating rating={ui.rating} onChange={(rating) => overrides.onRatingChange(photoId, rating)} compact />
      {divider}
      <ColorLabelMenu ui={ui} onChange={(label) => overrides.onColorChange(photoId, label)} />
      {divider}
      <FlagButtons flag={ui.flag} onChange={(flag) => overrides.onFlagChange(photoId, flag)} tips />
    </div>
  );
}

// The refused save the overrides keep, shown until dismissed.
export function CullSaveError({ overrides }: { overrides: CullOverrides }) {
  const error = useStore(overrides.store, (s) => s.error);
  if (error === null) return null;
  return (
    <div role="alert" className="flex min-w-0 items-center gap-2 rounded bg-[#4A2929] px-2 py-1 text-[11px] text-fg">
      <span className="truncate" title={text.saveFailed(error)}>
        {text.saveFailed(error)}
      </span>
      <button type="button" className="shrink-0 underline" onClick={overrides.dismissError}>
        {text.dismiss}
      </button>
    </div>
  );
}
