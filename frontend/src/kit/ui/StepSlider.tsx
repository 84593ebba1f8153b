// A slider over a list of options: drag (snaps on release), arrow keys, or a
// click on an option's label.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { SelectOption } from "./Select";
import { clampToSteps, nearestStep, stepPosition } from "./stepPositions";

export interface StepSliderProps {
  options: readonly SelectOption[];
  value: string;
  onChange: (value: string) => void;
  label: string;
}

function labelAlignment(index: number, count: number): string {
  if (index === 0) return "translate-x-0 text-left";
  if (index === count - 1) return "-translate-x-full text-right";
  return "-translate-x-1/2 text-center";
}

export function StepSlider({ options, value, onChange, label }: StepSliderProps) {
  const trackRef = useRef<HTMLDivElement>(null);
  const [dragFraction, setDragFraction] = useState<number | null>(null);
  const count = options.length;
  const index = Math.max(0, options.findIndex((o) => o.value === value));
  const thumbFraction = dragFraction ?? stepPosition(index, count);

  const fractionAt = (clientX: number) => {
    const rect = trackRef.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return stepPosition(index, count);
    return clampToSteps((clientX - rect.left) / rect.width, count);
  };
  const choose = (i: number) => {
    if (options[i] && options[i].value !== value) onChange(options[i].value);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDragFraction(fractionAt(event.clientX));
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (dragFraction !== null) setDragFraction(fractionAt(event.clientX));
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (dragFraction === null) return;
    setDragFraction(null);
    choose(nearestStep(fractionAt(event.clientX), count));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.key === "ArrowRight" || event.key === "ArrowUp" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowDown" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    choose(Math.max(0, Math.min(count - 1, index + step)));
  };

  return (
    <div className="w-full select-none">
      <div
        ref={trackRef}
        role="slider"
        tabIndex={0}
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={Math.max(0, count - 1)}
        aria-valuenow={index}
        aria-valuetext={options[index]?.label}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onKeyDown={onKeyDown}
        className="group relative h-6 cursor-pointer outline-none"
      >
        <div className="absolute top-1/2 right-0 left-0 h-px -translate-y-1/2 bg-line" />
        {options.map((option, i) => (
          <div
            key={option.value}
            className="absolute top-1/2 h-2 w-px -translate-y-1/2 bg-fg-muted"
            style={{ left: `${stepPosition(i, count) * 100}%` }}
          />
        ))}
        <div
          data-testid="step-slider-thumb"
          className={`absolute top-1/2 h-[14px] w-[3px] -translate-x-1/2 -translate-y-1/2 rounded-sm bg-fg transition-transform ease-out group-hover:scale-125 ${
            dragFraction !== null ? "scale-125" : ""
          }`}
          style={{ left: `${thumbFraction * 100}%` }}
        />
      </div>
      <div className="relative mt-1 h-4">
        {options.map((option, i) => (
          <button
            key={option.value}
            type="button"
            onClick={() => choose(i)}
            className={`absolute top-0 text-[11px] whitespace-nowrap ${labelAlignment(i, count)} ${
              i === index ? "text-fg" : "text-fg-muted hover:text-fg-2"
            }`}
            style={{ left: `${stepPosition(i, count) * 100}%` }}
          >
            {option.label}
          </button>
        ))}
      </div>
    </div>
  );
}
