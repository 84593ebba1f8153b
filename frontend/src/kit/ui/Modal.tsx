// A centred dialog on a dimmed backdrop: a header with the title, an optional
// description and a Close button when it may be closed, a scrolling body and
// an optional footer spread to both ends.
import { useId, type ReactNode } from "react";
import { strings } from "../strings";

export interface ModalProps {
  title: ReactNode;
  description?: ReactNode;
  // Given: the dialog may be closed, and its Close button calls this.
  onClose?: () => void;
  widthPx?: number;
  footer?: ReactNode;
  children?: ReactNode;
}

export function Modal({ title, description, onClose, widthPx = 672, footer, children }: ModalProps) {
  const titleId = useId();
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        style={{ width: widthPx }}
        className="flex max-h-[90vh] max-w-full flex-col rounded-control border border-line bg-surface shadow-2xl"
      >
        <div className="flex items-start justify-between gap-4 border-b border-line px-5 py-4">
          <div className="min-w-0">
            <h2 id={titleId} className="text-[14px] font-semibold text-fg">
              {title}
            </h2>
            {description && <p className="mt-1 text-[12px] text-fg-2">{description}</p>}
          </div>
          {onClose && (
            <button
              type="button"
              onClick={onClose}
              className="rounded-control px-2 py-1 text-[12px] text-fg-2 transition-colors ease-out hover:bg-hover hover:text-fg"
            >
              {strings.controls.close}
            </button>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">{children}</div>
        {footer && <div className="flex items-center justify-between gap-2 border-t border-line px-5 py-3">{footer}</div>}
      </div>
    </div>
  );
}
