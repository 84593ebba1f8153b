import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { ConfirmDialog } from "./ConfirmDialog";
import { infoTipLeft } from "./InfoTip";
import { Modal } from "./Modal";
import { StepSlider } from "./StepSlider";
import { nearestStep, stepPosition } from "./stepPositions";
import { Switch } from "./Switch";
import { TextField } from "./TextField";

describe("StepSlider", () => {
  it("places one option at 4 % and the third of five at the middle", () => {
    expect(stepPosition(0, 1)).toBeCloseTo(0.04);
    expect(stepPosition(2, 5)).toBeCloseTo(0.5);
    expect(stepPosition(4, 5)).toBeCloseTo(0.96);
    expect(nearestStep(0.3, 5)).toBe(1);
    expect(nearestStep(-1, 5)).toBe(0);
    expect(nearestStep(2, 5)).toBe(4);
  });

  const options = ["Low", "Mid", "High"].map((label) => ({ value: label.toLowerCase(), label }));

  it("moves one option per arrow key and stops at the ends", () => {
    const onChange = vi.fn();
    render(<StepSlider label="Quality" options={options} value="low" onChange={onChange} />);
    const slider = screen.getByRole("slider", { name: "Quality" });
    fireEvent.keyDown(slider, { key: "ArrowLeft" });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(onChange.mock.calls).toEqual([["mid"]]);
  });

  it("chooses an option by its label", async () => {
    const onChange = vi.fn();
    render(<StepSlider label="Quality" options={options} value="low" onChange={onChange} />);
    await userEvent.click(screen.getByRole("button", { name: "High" }));
    expect(onChange).toHaveBeenCalledWith("high");
  });

  it("snaps a drag to the nearest option on release", () => {
    const onChange = vi.fn();
    render(<StepSlider label="Quality" options={options} value="low" onChange={onChange} />);
    const slider = screen.getByRole("slider");
    slider.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 24, right: 100, bottom: 24, x: 0, y: 0, toJSON() {} });
    fireEvent.pointerDown(slider, { button: 0, clientX: 10, pointerId: 1 });
    fireEvent.pointerMove(slider, { clientX: 60, pointerId: 1 });
    expect(screen.getByTestId("step-slider-thumb").style.left).toBe("60%");
    fireEvent.pointerUp(slider, { clientX: 60, pointerId: 1 });
    expect(onChange).toHaveBeenCalledWith("mid");
  });
});

describe("TextField", () => {
  it("takes its id from the id, else the name, else the label", () => {
    render(
      <>
        <TextField label="Studio name" />
        <TextField label="Email Address" name="email" />
        <TextField label="Password" id="pw" name="password" />
      </>,
    );
    expect(screen.getByLabelText("Studio name").id).toBe("studio-name");
    expect(screen.getByLabelText("Email Address").id).toBe("email");
    expect(screen.getByLabelText("Password").id).toBe("pw");
  });
});

describe("ConfirmDialog and Modal", () => {
  it("offers Delete and Cancel when given no labels", async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog title="Delete project" message="Sure?" onConfirm={onConfirm} onCancel={onCancel} />);
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("shows Close only when the dialog may be closed", () => {
    const { rerender } = render(<Modal title="Fixed" />);
    expect(screen.getByRole("dialog", { name: "Fixed" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    rerender(<Modal title="Fixed" onClose={() => {}} />);
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });
});

describe("Button and Switch", () => {
  it("a disabled button ignores clicks", async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Save
      </Button>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onClick).not.toHaveBeenCalled();
  });

  it("a switch reports the other state, unless disabled", async () => {
    const onChange = vi.fn();
    const { rerender } = render(<Switch id="debug-mode" label="Enable debug mode" checked={false} onChange={onChange} />);
    const control = screen.getByRole("switch", { name: "Enable debug mode" });
    expect(control.getAttribute("aria-checked")).toBe("false");
    await userEvent.click(control);
    rerender(<Switch id="debug-mode" label="Enable debug mode" checked={false} onChange={onChange} disabled />);
    await userEvent.click(control);
    expect(onChange.mock.calls).toEqual([[true]]);
  });
});

it("keeps an info tip 8 px inside the window", () => {
  expect(infoTipLeft(500, 1000)).toBe(388);
  expect(infoTipLeft(20, 1000)).toBe(8);
  expect(infoTipLeft(990, 1000)).toBe(768);
});
