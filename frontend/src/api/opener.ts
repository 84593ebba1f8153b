// The shell's opener plug-in: hands a URL to the user's default program.
import { invokePlugin } from "./nativeClient";

export const openUrl = (url: string) => invokePlugin<null>("plugin:opener|open_url", { url });
