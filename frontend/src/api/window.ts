// The current window through the shell's window plug-in; a failed call leaves
// the window as it was.
import { invokePlugin } from "./nativeClient";

const MAIN_WINDOW = { label: "main" };

function windowCall(command: string, args: object): void {
  void invokePlugin(`plugin:window|${command}`, args).catch(() => {});
}

export const minimizeWindow = () => windowCall("minimize", MAIN_WINDOW);
export const toggleMaximizeWindow = () => windowCall("toggle_maximize", MAIN_WINDOW);
export const closeWindow = () => windowCall("close", MAIN_WINDOW);

// For the title bar's drag region: a press moves the window, a double press
// maximises or restores it.
export const startDraggingWindow = () => windowCall("start_dragging", {});
export const toggleMaximizeFromTitleBar = () => windowCall("internal_toggle_maximize", {});
