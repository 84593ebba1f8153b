// The gallery side's console lines: "[lumvane-gallery]", a label of the form
// area:event, and a data object. A token appears only as its length, and a
// failed answer only as its status and message: these lines reach a console
// that others may read. They are kept out of crash-report breadcrumbs.
export const GALLERY_LOG_PREFIX = "[lumvane-gallery]";

export function galleryLog(label: string, data?: Record<string, unknown>): void {
  if (data === undefined) console.info(GALLERY_LOG_PREFIX, label);
  else console.info(GALLERY_LOG_PREFIX, label, data);
}

export const tokenSummary = (token: string | null | undefined) => (token ? `(len=${token.length})` : "(none)");
