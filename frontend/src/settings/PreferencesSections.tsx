// The views of the Preferences sections. Only debug mode, the shortcut
// preset, the Lightroom Classic path and the AI agent switch act on the
// system; the other controls are mock-ups that keep their values while the
// dialog is open.
import { useState, type ReactNode } from "react";
import { selectEmail, selectStudioName, selectUserName, authStore } from "../auth/authStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { CheckOption } from "../kit/ui/CheckOption";
import { Select, type SelectOption } from "../kit/ui/Select";
import { Switch } from "../kit/ui/Switch";
import { fieldInputClass, TextField } from "../kit/ui/TextField";
import { AgentSection } from "./AgentSection";
import { DebugModeSection } from "./DebugModeSection";
import { KeyboardPresetsSection } from "./KeyboardPresetsSection";
import { LightroomPathSection } from "./LightroomPathSection";
import {
  CACHE_SIZES_GB,
  CACHE_USAGE_GB,
  COLOR_LABEL_SHORTCUTS,
  customColorLabel,
  DEFAULT_CACHE_SIZE_GB,
  DEFAULT_COLOR_LABEL_ROWS,
  type PreferenceSectionId,
} from "./preferenceSections";

const p = strings.preferences;

function Heading({ children, aside }: { children: ReactNode; aside?: ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <h3 className="text-[13px] font-semibold text-fg">{children}</h3>
      {aside}
    </div>
  );
}

// A link of the mock-ups: it looks like one and does nothing.
function InertLink({ children }: { children: ReactNode }) {
  return (
    <button type="button" className="text-[12px] text-brand hover:underline">
      {children}
    </button>
  );
}

const Note = ({ children }: { children: ReactNode }) => <p className="text-[12px] text-fg-2">{children}</p>;

function Group({ children }: { children: ReactNode }) {
  return <section className="flex flex-col gap-2">{children}</section>;
}

// A select that keeps its own value while the dialog is open.
function MockSelect({ label, options, initial, disabled }: { label: string; options: readonly SelectOption[]; initial: string; disabled?: boolean }) {
  const [value, setValue] = useState(initial);
  return <Select aria-label={label} options={options} value={value} onChange={setValue} disabled={disabled} className="w-64" />;
}

function LabelledSelect(props: { label: string; options: readonly SelectOption[]; initial: string; description?: string }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <div className="text-[12px] text-fg">{props.label}</div>
        {props.description && <div className="text-[11px] text-fg-muted">{props.description}</div>}
      </div>
      <MockSelect {...props} />
    </div>
  );
}

function MockCheck({ id, label, initial, indent }: { id: string; label: string; initial: boolean; indent?: boolean }) {
  const [checked, setChecked] = useState(initial);
  return (
    <div className={indent ? "pl-6" : ""}>
      <CheckOption id={id} label={label} checked={checked} onChange={setChecked} />
    </div>
  );
}

function AccountSection() {
  const userName = useStore(authStore, selectUserName);
  const studioName = useStore(authStore, selectStudioName);
  const email = useStore(authStore, selectEmail);
  return (
    <div className="flex items-center gap-4">
      <span aria-hidden className="flex h-14 w-14 items-center justify-center rounded-full bg-surface-2 text-[28px]">
        {p.account.avatar}
      </span>
      <div className="flex flex-col gap-1">
        <h3 className="text-[15px] font-semibold text-fg">{studioName || userName || p.account.fallbackName}</h3>
        <Note>{email || p.account.notSignedIn}</Note>
        <InertLink>{p.account.manageAccount}</InertLink>
      </div>
    </div>
  );
}

function CacheSection() {
  const total = CACHE_USAGE_GB.reduce((sum, part) => sum + part.gb, 0);
  return (
    <div className="flex flex-col gap-5">
      <Group>
        <div className="flex items-center gap-3 text-[12px] text-fg">
          <span>
            {p.cache.cacheOn}
            <b>{p.cache.drive}</b>
          </span>
          <InertLink>{p.learnMore}</InertLink>
        </div>
        <div className="flex h-2.5 overflow-hidden rounded-full">
          {CACHE_USAGE_GB.map((part) => (
            <span key={part.color} style={{ width: `${(100 * part.gb) / total}%`, background: part.color }} />
          ))}
        </div>
        <div className="flex gap-4">
          {CACHE_USAGE_GB.map((part, i) => (
            <span key={part.color} className="flex items-center gap-1.5 text-[11px] text-fg-2">
              <span className="h-2 w-2 rounded-full" style={{ background: part.color }} />
              {p.cache.legend[i]}
            </span>
          ))}
        </div>
      </Group>
      <Group>
        <Heading>{p.cache.manageStorage}</Heading>
        <div className="flex items-center justify-between gap-4">
          <span className="text-[12px] text-fg">{p.cache.sizeLimit}</span>
          <MockSelect
            label={p.cache.sizeLimit}
            options={CACHE_SIZES_GB.map((gb) => ({ value: gb, label: p.cache.gb(gb) }))}
            initial={DEFAULT_CACHE_SIZE_GB}
          />
        </div>
        <div>
          <Button variant="secondary">{p.cache.clear}</Button>
        </div>
        <Note>{p.cache.sizeNote}</Note>
        <MockCheck id="pref-store-smart" label={p.cache.storeSmart} initial={false} />
        <MockCheck id="pref-store-originals" label={p.cache.storeOriginals} initial={false} />
        <div className="flex items-center justify-between gap-4">
          <div>
            <div className="text-[12px] text-fg">{p.cache.originalsLocation}</div>
            <div className="text-[11px] text-fg-muted">{p.cache.examplePath}</div>
          </div>
          <Button variant="secondary">{p.cache.browse}</Button>
        </div>
      </Group>
    </div>
  );
}

function GeneralSection() {
  const [peopleView, setPeopleView] = useState(true);
  return (
    <div className="flex flex-col gap-6">
      <Group>
        <Heading>{p.general.options}</Heading>
        <MockCheck id="pref-prevent-sleep" label={p.general.preventSleep} initial />
      </Group>
      <Group>
        <Heading>{p.general.privacy}</Heading>
        <Switch id="pref-people-view" label={p.general.peopleView} checked={peopleView} onChange={setPeopleView} aside={<InertLink>{p.learnMore}</InertLink>} />
        <Note>{p.general.peopleNote}</Note>
      </Group>
      <DebugModeSection />
    </div>
  );
}

function ImportSection() {
  const [addCopyright, setAddCopyright] = useState(false);
  const [copyright, setCopyright] = useState("");
  return (
    <div className="flex flex-col gap-6">
      <Group>
        <Heading>{p.import.heading}</Heading>
        <CheckOption id="pref-add-copyright" label={p.import.addCopyright} checked={addCopyright} onChange={setAddCopyright} />
        <TextField
          label={p.import.copyrightText}
          id="pref-copyright-text"
          placeholder={p.import.copyrightPlaceholder}
          disabled={!addCopyright}
          value={copyright}
          onChange={(event) => setCopyright(event.target.value)}
        />
        <Note>{p.import.copyrightNote}</Note>
      </Group>
      <Group>
        <Heading aside={<InertLink>{p.learnMore}</InertLink>}>{p.import.hdrHeading}</Heading>
        <MockCheck id="pref-hdr-default" label={p.import.hdrDefault} initial={false} />
      </Group>
      <Group>
        <Heading aside={<InertLink>{p.learnMore}</InertLink>}>{p.import.rawHeading}</Heading>
        <Note>{p.import.rawNote}</Note>
        <LabelledSelect label={p.import.rawDefault} options={p.import.rawOptions} initial="adobe" />
        <Note>{p.import.rawStandard}</Note>
      </Group>
    </div>
  );
}

function ExportSection() {
  const e = p.export;
  const manage = <InertLink>{p.manage}</InertLink>;
  return (
    <div className="flex flex-col gap-6">
      <LightroomPathSection />
      <Group>
        <Heading>{e.credentials}</Heading>
        <Note>{e.credentialsNote}</Note>
        <Note>{e.credentialsPrivacy}</Note>
        <LabelledSelect label={e.storage} options={e.storageOptions} initial="cloud" />
        <Note>{e.include}</Note>
        <div className="flex items-center gap-3">
          <MockCheck id="pref-cc-producer" label={e.producer} initial={false} />
          {manage}
        </div>
        <div className="flex items-center gap-3">
          <MockCheck id="pref-cc-accounts" label={e.accounts} initial={false} />
          {manage}
        </div>
        <MockCheck id="pref-cc-edits" label={e.edits} initial />
        <Note>{e.whenShortcut}</Note>
        <MockCheck id="pref-cc-shortcut" label={e.applyCredentials} initial={false} />
        <div>
          <InertLink>{e.learnCredentials}</InertLink>
        </div>
      </Group>
    </div>
  );
}

function InterfaceSection() {
  const i = p.interface;
  return (
    <div className="flex flex-col gap-6">
      <Group>
        <Heading>{i.heading}</Heading>
        <LabelledSelect label={i.language} options={i.languageOptions} initial="auto" />
        <LabelledSelect label={i.textSize} options={i.textSizeOptions} initial="auto" />
        <LabelledSelect label={i.density} options={i.densityOptions} initial="normal" />
        <LabelledSelect label={i.trackMode} options={i.trackModeOptions} initial="auto" description={i.trackModeNote} />
        <MockCheck id="pref-a11y" label={i.a11y} initial={false} />
        <MockCheck id="pref-keyboard-nav" label={i.keyboardNav} initial={false} indent />
        <MockCheck id="pref-disable-single-key" label={i.disableSingleKey} initial={false} />
        <MockCheck id="pref-external-controllers" label={i.externalControllers} initial={false} />
      </Group>
      <Group>
        <Heading>{i.help}</Heading>
        <MockCheck id="pref-rich-tooltips" label={i.richTooltips} initial />
        <MockCheck id="pref-feature-tutorials" label={i.tutorials} initial />
        <div className="flex items-center justify-between gap-4">
          <Note>{i.tutorialsNote}</Note>
          <Button variant="secondary">{i.reset}</Button>
        </div>
      </Group>
      <Group>
        <Heading>{i.prompts}</Heading>
        <div className="flex items-center justify-between gap-4">
          <span className="text-[12px] text-fg">{i.resetWarnings}</span>
          <Button variant="secondary" disabled>
            {i.reset}
          </Button>
        </div>
      </Group>
    </div>
  );
}

function ColorLabelsSection() {
  const c = p.colorLabels;
  const [rows, setRows] = useState(() => DEFAULT_COLOR_LABEL_ROWS.map((row) => ({ ...row })));
  const change = (id: string, patch: { name?: string; shortcut?: string }) =>
    setRows((current) => current.map((row) => (row.id === id ? { ...row, ...patch } : row)));
  const shortcutOptions = COLOR_LABEL_SHORTCUTS.map((key) => ({ value: key, label: key || c.noShortcut }));
  return (
    <div className="flex flex-col gap-6">
      <LabelledSelect label={c.background} options={c.backgroundOptions} initial="subdued" />
      <Group>
        <Heading>{c.defaults}</Heading>
        <table className="w-full text-left text-[12px] text-fg">
          <thead className="text-fg-muted">
            <tr>
              {c.columns.map((column) => (
                <th key={column} className="py-1 font-normal">
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.id}>
                <td className="py-1">
                  <span className="inline-block h-3 w-3 rounded-full" style={{ background: row.color }} />
                </td>
                <td className="py-1 pr-3">
                  <input
                    aria-label={c.labelName(row.name)}
                    className={fieldInputClass}
                    value={row.name}
                    onChange={(event) => change(row.id, { name: event.target.value })}
                  />
                  {row.cullMeaning && (
                    <div className="mt-0.5 text-[11px] text-fg-muted">
                      {c.cull}
                      {row.cullMeaning}
                    </div>
                  )}
                </td>
                <td className="py-1">
                  <Select
                    aria-label={c.shortcutOf(row.name)}
                    options={shortcutOptions}
                    value={row.shortcut}
                    onChange={(shortcut) => change(row.id, { shortcut })}
                    className="w-24"
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <Note>{c.meaningsNote}</Note>
      </Group>
      <Group>
        <Heading>{c.custom}</Heading>
        <div>
          <Button variant="secondary" onClick={() => setRows((current) => [...current, customColorLabel(Date.now())])}>
            {c.add}
          </Button>
        </div>
      </Group>
    </div>
  );
}

function PerformanceSection() {
  const g = p.performance;
  return (
    <Group>
      <Heading aside={<InertLink>{p.learnMore}</InertLink>}>{g.gpu}</Heading>
      <LabelledSelect label={g.useGpu} options={g.useGpuOptions} initial="auto" />
      <Note>{g.gpuApi}</Note>
      <Note>{g.basic}</Note>
      <LabelledSelect label={g.graphics} options={g.graphicsOptions} initial="auto" />
    </Group>
  );
}

function PhotoshopSection() {
  const s = p.photoshop;
  const rows: Array<[string, ReactNode, ReactNode]> = [
    [s.colorSpace, <MockSelect label={`${s.colorSpace} ${s.sdr}`} options={s.sdrSpaces} initial="prophoto" />, <MockSelect label={`${s.colorSpace} ${s.hdr}`} options={s.hdrSpaces} initial="hdr-p3" />],
    [s.bitDepth, <MockSelect label={`${s.bitDepth} ${s.sdr}`} options={s.sdrDepths} initial="16" />, <MockSelect label={`${s.bitDepth} ${s.hdr}`} options={s.hdrDepths} initial="32" disabled />],
    [s.resolution, <input aria-label={`${s.resolution} ${s.sdr}`} className={fieldInputClass} defaultValue="240" />, <input aria-label={`${s.resolution} ${s.hdr}`} className={fieldInputClass} defaultValue="240" />],
    [s.compression, <MockSelect label={`${s.compression} ${s.sdr}`} options={s.sdrCompression} initial="zip" />, <MockSelect label={`${s.compression} ${s.hdr}`} options={s.hdrCompression} initial="zip" />],
  ];
  return (
    <Group>
      <Heading aside={<InertLink>{p.learnMore}</InertLink>}>{s.heading}</Heading>
      <LabelledSelect label={s.fileFormat} options={s.fileFormatOptions} initial="tiff" />
      <div className="grid grid-cols-[120px_1fr_1fr] items-center gap-2 text-[12px] text-fg">
        <span />
        <span className="text-fg-muted">{s.sdr}</span>
        <span className="text-fg-muted">{s.hdr}</span>
        {rows.map(([label, sdr, hdr]) => [
          <span key={`${label}-label`}>{label}</span>,
          <div key={`${label}-sdr`}>{sdr}</div>,
          <div key={`${label}-hdr`}>{hdr}</div>,
        ])}
      </div>
    </Group>
  );
}

export function PreferenceSectionView({ section }: { section: PreferenceSectionId }) {
  switch (section) {
    case "account":
      return <AccountSection />;
    case "cache":
      return <CacheSection />;
    case "general":
      return <GeneralSection />;
    case "import":
      return <ImportSection />;
    case "export":
      return <ExportSection />;
    case "interface":
      return <InterfaceSection />;
    case "color-labels":
      return <ColorLabelsSection />;
    case "performance":
      return <PerformanceSection />;
    case "edit-in-photoshop":
      return <PhotoshopSection />;
    case "shortcuts":
      return <KeyboardPresetsSection />;
    case "agent":
      return <AgentSection />;
  }
}
