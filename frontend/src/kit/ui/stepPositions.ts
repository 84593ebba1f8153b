// Where the options of a step slider sit, as fractions of its width: option i
// of n at 0.04 + i / (n - 1) * 0.92; a single option at 0.04.
export const STEP_SLIDER_START = 0.04;
export const STEP_SLIDER_SPAN = 0.92;

export function stepPosition(index: number, count: number): number {
  if (count <= 1) return STEP_SLIDER_START;
  return STEP_SLIDER_START + (index / (count - 1)) * STEP_SLIDER_SPAN;
}

// The option nearest to a fraction of the width.
export function nearestStep(fraction: number, count: number): number {
  if (count <= 1) return 0;
  const index = Math.round(((fraction - STEP_SLIDER_START) / STEP_SLIDER_SPAN) * (count - 1));
  return Math.max(0, Math.min(count - 1, index));
}

// A pointer position clamped between the first and the last option.
export function clampToSteps(fraction: number, count: number): number {
  return Math.max(stepPosition(0, count), Math.min(stepPosition(count - 1, count), fraction));
}
