// Where the cull views' small pop-ups go: the colour-label menu above (or
// below) its trigger, and the filter drop-downs under their buttons, kept
// 8 px inside the window.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const MARGIN = 8;

const clampLeft = (left: number, width: number, windowWidth: number) =>
  Math.max(MARGIN, Math.min(left, windowWidth - MARGIN - width));

// Centred above the trigger with an 8 px gap, or below it when less than
// 8 px would remain above.
export function placeColorMenu(trigger: Rect, menu: { width: number; height: number }, windowWidth: number): { left: number; top: number } {
  const above = trigger.top - MARGIN - menu.height;
  const top = above < MARGIN ? trigger.top + trigger.height + MARGIN : above;
  const left = clampLeft(trigger.left + trigger.width / 2 - menu.width / 2, menu.width, windowWidth);
  return { left, top };
}

export const DROPDOWN_MIN_WIDTH = 176;

// 2 px under the button, at least as wide as it and 176 px.
export function placeDropdown(button: Rect, panelWidth: number, windowWidth: number): { left: number; top: number; minWidth: number } {
  const minWidth = Math.max(button.width, DROPDOWN_MIN_WIDTH);
  const width = Math.max(panelWidth, minWidth);
  return { left: clampLeft(button.left, width, windowWidth), top: button.top + button.height + 2, minWidth };
}
