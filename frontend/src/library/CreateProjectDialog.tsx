// The create-project dialog: details (name, folder, options), import (the
// folder and what will happen), photography type; "Create Project" creates
// the album and opens it with its import running.
import { useState } from "react";
import { Button } from "../kit/ui/Button";
import { CheckOption } from "../kit/ui/CheckOption";
import { Modal } from "../kit/ui/Modal";
import { TextField } from "../kit/ui/TextField";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import {
  CREATE_STEPS,
  CreateProjectError,
  closeCreateProjectDialog,
  createProject,
  createProjectDialog,
  isStepComplete,
  setStepIndex,
  updateDraft,
  type ProjectDraft,
} from "./createProjectStore";
import { FolderDropZone } from "./FolderDropZone";
import { pickFolder } from "./folderChoice";
import { IMPORT_OPTIONS, PHOTOGRAPHY_TYPES } from "../photos/libraryRecords";

const text = strings.createProject;

function Stepper({ stepIndex }: { stepIndex: number }) {
  return (
    <ol className="mb-4 flex items-center gap-4">
      {CREATE_STEPS.map((step, i) => (
        <li key={step.id} className="flex items-center gap-2" aria-current={i === stepIndex ? "step" : undefined}>
          <span
            className={`flex h-5 w-5 items-center justify-center rounded-control text-[11px] ${
              i <= stepIndex ? "bg-brand text-app" : "bg-surface-2 text-fg-2"
            }`}
          >
            {i < stepIndex ? text.done : i + 1}
          </span>
          <span className={`text-[12px] ${i === stepIndex ? "text-fg" : "text-fg-muted"}`}>{step.label}</span>
        </li>
      ))}
    </ol>
  );
}

function DetailsStep({ draft }: { draft: ProjectDraft }) {
  return (
    <div className="flex flex-col gap-4">
      <TextField
        label={text.nameLabel}
        placeholder={text.namePlaceholder}
        value={draft.albumName}
        onChange={(event) => updateDraft({ albumName: event.target.value })}
      />
      <div className="flex flex-col gap-1.5">
        <span className="text-[12px] text-fg-2">
          {text.folderLabel} <span className="text-danger">*</span>
        </span>
        <FolderDropZone folderPath={draft.folderPath} onFolder={(folderPath) => updateDraft({ folderPath })} />
      </div>
      <div className="flex flex-col gap-1.5">
        <span className="text-[12px] text-fg-2">{text.options}</span>
        {IMPORT_OPTIONS.map((option) => (
          <CheckOption
            key={option.id}
            variant="card"
            label={option.label}
            description={option.description}
            checked={draft.options[option.id]}
            onChange={(checked) => updateDraft({ options: { ...draft.options, [option.id]: checked } })}
          />
        ))}
      </div>
    </div>
  );
}

function ImportStep({ draft }: { draft: ProjectDraft }) {
  const [picking, setPicking] = useState(false);
  const change = async () => {
    setPicking(true);
    try {
      const folder = await pickFolder(text.changePickerTitle);
      if (folder) updateDraft({ folderPath: folder });
    } finally {
      setPicking(false);
    }
  };
  const yesNo = (value: boolean) => (value ? text.yes : text.no);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <span className="text-[12px] text-fg-2">{text.folderPath}</span>
        <div className="flex items-center gap-2">
          <span className="min-w-0 flex-1 truncate text-[12px] text-fg" title={draft.folderPath}>
            {draft.folderPath || text.noFolder}
          </span>
          <Button variant="secondary" disabled={picking} onClick={() => void change()}>
            {text.changeFolder}
          </Button>
        </div>
      </div>
      <div className="rounded-control border border-line bg-surface-2 p-3 text-[12px]">
        <p className="font-semibold text-fg">{text.readyTitle}</p>
        <p className="mt-1 text-fg-2">{text.readyText}</p>
        <p className="mt-2 text-fg-2">
          {text.includeSubfolders} {yesNo(draft.options.includeSubfolders)}
        </p>
        <p className="text-fg-2">
          {text.generatePreviews} {yesNo(draft.options.generatePreviews)}
        </p>
      </div>
    </div>
  );
}

function PhotographyStep({ draft }: { draft: ProjectDraft }) {
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[12px] text-fg-2">{text.typeIntro}</p>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2" role="radiogroup">
        {PHOTOGRAPHY_TYPES.map((type) => {
          const chosen = draft.photographyTypeId === type.id;
          return (
            <button
              key={type.id}
              type="button"
              role="radio"
              aria-checked={chosen}
              onClick={() => updateDraft({ photographyTypeId: type.id })}
              className={`flex items-start gap-3 rounded-control border p-3 text-left transition-colors ease-out ${
                chosen ? "border-[#8a8a8a] bg-active" : "border-line hover:border-line-hover"
              }`}
            >
              <span aria-hidden="true" className="flex h-7 w-7 shrink-0 items-center justify-center rounded-control bg-surface-2 text-[12px] text-fg">
                {type.title[0]}
              </span>
              <span className="flex flex-col gap-0.5">
                <span className="text-[12px] text-fg">{type.title}</span>
                <span className="text-[11px] text-fg-muted">{type.description}</span>
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function CreateProjectDialog() {
  const { isOpen, stepIndex, draft } = useStore(createProjectDialog, (s) => s);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState("");
  if (!isOpen) return null;

  const step = CREATE_STEPS[stepIndex].id;
  const last = stepIndex === CREATE_STEPS.length - 1;
  const complete = isStepComplete(step, draft);

  const submit = async () => {
    setCreating(true);
    setError("");
    try {
      if (await createProject(draft)) closeCreateProjectDialog();
    } catch (failure) {
      setError(failure instanceof CreateProjectError ? failure.message : strings.projects.createFailedFallback);
    } finally {
      setCreating(false);
    }
  };
  const close = () => {
    setError("");
    closeCreateProjectDialog();
  };

  return (
    <Modal
      title={text.title}
      onClose={creating ? undefined : close}
      footer={
        <>
          <span className="min-w-0 flex-1 truncate text-[12px] text-danger" title={error || undefined} role={error ? "alert" : undefined}>
            {error}
          </span>
          <div className="flex shrink-0 gap-2">
            {stepIndex === 0 ? (
              <Button variant="secondary" disabled={creating} onClick={close}>
                {text.cancel}
              </Button>
            ) : (
              <Button variant="secondary" disabled={creating} onClick={() => setStepIndex(stepIndex - 1)}>
                {text.back}
              </Button>
            )}
            {last ? (
              <Button disabled={!complete || creating} onClick={() => void submit()}>
                {creating ? text.creating : text.create}
              </Button>
            ) : (
              <Button disabled={!complete || creating} onClick={() => setStepIndex(stepIndex + 1)}>
                {text.next}
              </Button>
            )}
          </div>
        </>
      }
    >
      <Stepper stepIndex={stepIndex} />
      {step === "details" && <DetailsStep draft={draft} />}
      {step === "import" && <ImportStep draft={draft} />}
      {step === "photography" && <PhotographyStep draft={draft} />}
    </Modal>
  );
}
