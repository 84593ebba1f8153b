// The per-photo verdict the user reviews after a cull, how it is read from
// the run's result rows, and the rules that tie ratings, outcomes, flags and
// colour labels together.

export type CullOutcome = "selected" | "review" | "rejected";
export type CullFlag = "picked" | "unflagged" | "rejected";
export type CullColorLabel = CullOutcome | "closedEyes" | "lowExposure" | "highExposure";
export type ExposureIssue = "under" | "over";

export interface CullPhotoUi {
  outcome: CullOutcome;
  rating: number;
  flag: CullFlag;
  colorLabel: CullColorLabel;
}

// The columns of a result row read here and by the filters; any fuller row
// record fits.
export interface CullRowSignals {
  photoId: number | string;
  rating?: number | null;
  userLabel?: string | null;
  userColor?: string | null;
  userFlag?: string | null;
  hasClosedEyes?: boolean | null;
  labelReason?: string | null;
  scoresJson?: string | Record<string, unknown> | null;
}

export const DEFAULT_CULL_PHOTO_UI: Readonly<CullPhotoUi> = Object.freeze({
  outcome: "review",
  rating: 3,
  flag: "unflagged",
  colorLabel: "review",
});

export const COLOR_LABELS: readonly CullColorLabel[] = [
  "selected",
  "review",
  "rejected",
  "closedEyes",
  "lowExposure",
  "highExposure",
];

export function outcomeOfRating(rating: number): CullOutcome {
  if (rating >= 4) return "selected";
  if (rating >= 2) return "review";
  return "rejected";
}

const OUTCOME_RATING: Record<CullOutcome, number> = { selected: 5, review: 3, rejected: 1 };

export const ratingOfOutcome = (outcome: CullOutcome): number => OUTCOME_RATING[outcome];

export function ratingOfColorLabel(label: CullColorLabel): number {
  if (label === "selected") return 5;
  if (label === "rejected") return 1;
  return 3;
}

const BACKEND_LABEL: Record<CullColorLabel, string> = {
  selected: "selected",
  review: "review",
  rejected: "rejected",
  closedEyes: "closed_eyes",
  lowExposure: "low_exposure",
  highExposure: "high_exposure",
};

export const backendLabelOf = (label: CullColorLabel): string => BACKEND_LABEL[label];

// The catalogue keeps only these three as user labels; the others are the
// AI's hints and are never stored as the user's.
export const isStorableLabel = (label: CullColorLabel): label is CullOutcome =>
  label === "selected" || label === "review" || label === "rejected";

export function backendFlagOf(flag: CullFlag): string | null {
  if (flag === "picked") return "picked";
  if (flag === "rejected") return "flag_rejected";
  return null;
}

export function flagOfBackend(flag: string | null | undefined): CullFlag {
  const text = (flag ?? "").trim().toLowerCase();
  if (text === "picked") return "picked";
  if (text === "flag_rejected" || text === "rejected") return "rejected";
  return "unflagged";
}

const USER_COLOR_RULES: ReadonlyArray<[label: string, color: string, result: CullColorLabel]> = [
  ["closed_eyes", "purple", "closedEyes"],
  ["low_exposure", "orange", "lowExposure"],
  ["high_exposure", "cyan", "highExposure"],
  ["selected", "green", "selected"],
  ["rejected", "red", "rejected"],
  ["review", "blue", "review"],
];

export function colorLabelOfUser(label: string | null | undefined, color: string | null | undefined): CullColorLabel | null {
  const l = (label ?? "").trim().toLowerCase();
  const c = (color ?? "").trim().toLowerCase();
  for (const [ruleLabel, ruleColor, result] of USER_COLOR_RULES) {
    if (l === ruleLabel || c === ruleColor) return result;
  }
  return null;
}

function scoresOf(row: CullRowSignals): Record<string, unknown> | null {
  const raw = row.scoresJson;
  if (raw === null || raw === undefined) return null;
  if (typeof raw === "object") return raw;
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function exposureIssueOf(row: CullRowSignals | undefined): ExposureIssue | null {
  if (!row) return null;
  const scores = scoresOf(row);
  if (!scores) return null;
  const value = scores.exposure_issue ?? scores.exposureIssue;
  return value === "under" || value === "over" ? value : null;
}

export const isBlurred = (row: CullRowSignals | undefined): boolean =>
  (row?.labelReason ?? "").toLowerCase().includes("blur");

export function colorLabelOfAiHints(row: CullRowSignals): CullColorLabel | null {
  if (row.hasClosedEyes === true) return "closedEyes";
  const issue = exposureIssueOf(row);
  if (issue === "under") return "lowExposure";
  if (issue === "over") return "highExposure";
  return null;
}

export function clampRating(value: number | null | undefined): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(5, Math.max(0, Math.round(value)));
}

export function uiOfRow(row: CullRowSignals): CullPhotoUi {
  const rating = clampRating(row.rating);
  const outcome = outcomeOfRating(rating);
  return {
    rating,
    outcome,
    colorLabel: colorLabelOfUser(row.userLabel, row.userColor) ?? colorLabelOfAiHints(row) ?? outcome,
    flag: flagOfBackend(row.userFlag),
  };
}

export interface CullPalette {
  dot: string;
  card: string;
}

export const CULL_PALETTE: Record<CullColorLabel, CullPalette> = {
  selected: { dot: "#4E7650", card: "#324732" },
  review: { dot: "#AAA800", card: "#54521E" },
  rejected: { dot: "#8D3F3F", card: "#4A2929" },
  closedEyes: { dot: "#814D91", card: "#3A2A42" },
  lowExposure: { dot: "#C47A12", card: "#3D2A12" },
  highExposure: { dot: "#3A6EA5", card: "#1E2F42" },
};

export const NO_STATE_CARD_COLOR = "#1c1c1c";

// A state read from outside may lack its colour label; its outcome stands in.
export const shownColorLabel = (ui: Pick<CullPhotoUi, "outcome"> & { colorLabel?: CullColorLabel | null }): CullColorLabel =>
  ui.colorLabel ?? ui.outcome;

export const cardColorOf = (ui: CullPhotoUi | null | undefined): string =>
  ui ? CULL_PALETTE[shownColorLabel(ui)].card : NO_STATE_CARD_COLOR;

export const COLOR_MENU_ENTRIES: ReadonlyArray<{ label: string; value: CullOutcome }> = [
  { label: "Accepted", value: "selected" },
  { label: "Review", value: "review" },
  { label: "Rejected", value: "rejected" },
];

// Clicking star n sets n, or clears the rating when it already is n.
export const ratingAfterStarClick = (current: number, star: number): number => (current === star ? 0 : star);

export function withRating(ui: CullPhotoUi, rating: number): CullPhotoUi {
  const outcome = outcomeOfRating(rating);
  return { ...ui, rating, outcome, colorLabel: outcome };
}

export function withColorLabel(ui: CullPhotoUi, colorLabel: CullColorLabel): CullPhotoUi {
  const rating = ratingOfColorLabel(colorLabel);
  return { ...ui, colorLabel, rating, outcome: outcomeOfRating(rating) };
}
