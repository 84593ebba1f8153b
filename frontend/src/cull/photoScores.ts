// The rows of the info panel's "Photo" section: why the AI judged a photo as
// it did, each row marked good or bad.
import type { CullResultRow } from "../api/cull";
import { strings } from "../kit/strings";

export const SHARP_FACE_THRESHOLD = 400;
export const PHOTO_SHARPNESS_THRESHOLD = 80;
const PHOTO_SHARPNESS_DIVISOR = 5;
const FACE_SHARPNESS_DIVISOR = 20;

export interface ScoreRow {
  label: string;
  value: string;
  good: boolean;
}

const text = strings.cull;

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function shownScore(value: number, divisor: number): number {
  return Math.min(100, Math.round(value / divisor));
}

function scoreValue(value: unknown): string {
  if (typeof value === "number") return value.toFixed(3);
  if (typeof value === "object" && value !== null) return JSON.stringify(value);
  return String(value);
}

// The policy's scores as stored; nothing for a missing or unreadable text.
function scoreEntries(scoresJson: string | null): Array<[string, unknown]> {
  if (!scoresJson) return [];
  try {
    const parsed: unknown = JSON.parse(scoresJson);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? Object.entries(parsed) : [];
  } catch {
    return [];
  }
}

export function photoScoreRows(row: CullResultRow, debugMode: boolean): ScoreRow[] {
  const rows: ScoreRow[] = [];
  if (debugMode) {
    const label = row.label.toLowerCase();
    rows.push({ label: text.decision, value: row.label, good: label.includes("select") || label.includes("keep") });
    rows.push({ label: text.reason, value: row.labelReason ?? text.dash, good: Boolean(row.labelReason) });
    rows.push({ label: text.confidence, value: row.confidenceBand ?? text.dash, good: Boolean(row.confidenceBand) });
  }
  const photo = row.photoSharpness;
  rows.push({
    label: text.photoSharpness,
    value: isNumber(photo) ? text.score(shownScore(photo, PHOTO_SHARPNESS_DIVISOR)) : text.dash,
    good: isNumber(photo) && photo >= PHOTO_SHARPNESS_THRESHOLD,
  });
  const face = row.faceSharpness;
  const faceKnown = isNumber(face);
  rows.push({
    label: text.faceSharpness,
    value: faceKnown ? text.score(shownScore(face, FACE_SHARPNESS_DIVISOR)) : text.dash,
    good: !faceKnown || face >= SHARP_FACE_THRESHOLD,
  });
  if (faceKnown) {
    rows.push({ label: text.eyesOpen, value: row.hasClosedEyes ? text.likelyClosed : text.likelyOpen, good: !row.hasClosedEyes });
  }
  if (debugMode) {
    for (const [key, value] of scoreEntries(row.scoresJson)) rows.push({ label: key, value: scoreValue(value), good: true });
  }
  return rows;
}
