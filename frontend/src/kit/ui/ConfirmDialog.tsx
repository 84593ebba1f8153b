// A 448 px question with a cancel and a red confirm button.
import type { ReactNode } from "react";
import { strings } from "../strings";
import { Button, buttonBaseClass } from "./Button";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  title: ReactNode;
  message: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  title,
  message,
  confirmLabel = strings.controls.confirm,
  cancelLabel = strings.controls.cancel,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  return (
    <Modal
      title={title}
      widthPx={448}
      onClose={onCancel}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {cancelLabel}
          </Button>
          <button
            type="button"
            className={`${buttonBaseClass} border-danger bg-danger text-white enabled:hover:brightness-110`}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      <p className="text-[13px] text-fg">{message}</p>
    </Modal>
  );
}
