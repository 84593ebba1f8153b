// The create dialog's folder drop zone: click, Enter or Space open the folder
// picker; a folder dropped on the window (with its absolute path, from the
// shell) or on the zone is taken.
import { useState, type DragEvent, type KeyboardEvent } from "react";
import { WINDOW_FILE_DROP_EVENT, type WindowFileDropPayload } from "../api/library";
import { strings } from "../kit/strings";
import { useNativeEvent } from "../kit/useNativeEvent";
import { listen, useSubscription } from "../kit/useSubscription";
import { acceptFolder, folderOfPageDrop, pickFolder } from "./folderChoice";

export function FolderDropZone({ folderPath, onFolder }: { folderPath: string; onFolder: (path: string) => void }) {
  const [dragging, setDragging] = useState(false);
  const text = strings.createProject;

  useNativeEvent<WindowFileDropPayload>(WINDOW_FILE_DROP_EVENT, (payload) => {
    const folder = acceptFolder(payload?.paths?.[0]);
    if (folder) onFolder(folder);
  });

  // While the zone is shown the window takes a drop anywhere as the folder
  // (through the shell's event), and the web view never opens the dropped
  // file as a page instead.
  useSubscription(() => {
    const keep = (event: DragEvent | globalThis.DragEvent) => event.preventDefault();
    const releaseOver = listen(window, "dragover", keep);
    const releaseDrop = listen(window, "drop", keep);
    return () => {
      releaseOver();
      releaseDrop();
    };
  }, []);

  const choose = async () => {
    const folder = await pickFolder(text.pickerTitle);
    if (folder) onFolder(folder);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    void choose();
  };
  // Without this the web view would open the dropped file as a page.
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    setDragging(true);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    const folder = folderOfPageDrop(event.dataTransfer);
    if (folder) onFolder(folder);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={text.pickerTitle}
      onClick={() => void choose()}
      onKeyDown={onKeyDown}
      onDragOver={onDragOver}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}
      className={`flex cursor-pointer flex-col items-center gap-1.5 rounded-control border border-dashed px-4 py-6 text-center transition-colors ease-out ${
        dragging ? "border-[#8a8a8a] bg-active" : "border-line hover:border-line-hover"
      }`}
    >
      <span className="text-[12px] font-semibold tracking-wide text-fg">{text.kinds.join(" / ")}</span>
      <span className="text-[11px] text-fg-muted">{text.recommended}</span>
      {folderPath && (
        <span className="max-w-full truncate text-[12px] text-fg-2" title={folderPath} data-testid="chosen-folder">
          {folderPath}
        </span>
      )}
    </div>
  );
}
