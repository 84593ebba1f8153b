import { describe, expect, it } from "vitest";
import type { CullResultRow } from "../api/cull";
import { photoScoreRows } from "./photoScores";

const row = (extra: Partial<CullResultRow>): CullResultRow =>
  ({ label: "review", labelReason: null, confidenceBand: null, hasClosedEyes: false, photoSharpness: null, faceSharpness: null, scoresJson: null, ...extra }) as CullResultRow;

const shown = (r: CullResultRow, debug = false) => photoScoreRows(r, debug).map((s) => `${s.label}=${s.value}${s.good ? "+" : "-"}`);

describe("Photo section rows", () => {
  it("marks unknown face sharpness good and leaves out the eyes row", () => {
    expect(shown(row({}))).toEqual(["Photo sharpness=—-", "Face sharpness=—+"]);
  });

  it("scores sharpness against its thresholds and caps the shown score at 100", () => {
    expect(shown(row({ photoSharpness: 79, faceSharpness: 399, hasClosedEyes: true }))).toEqual([
      "Photo sharpness=Score: 16-",
      "Face sharpness=Score: 20-",
      "Eyes open=Likely Closed-",
    ]);
    expect(shown(row({ photoSharpness: 900, faceSharpness: 4000 }))).toEqual([
      "Photo sharpness=Score: 100+",
      "Face sharpness=Score: 100+",
      "Eyes open=Likely Open+",
    ]);
  });

  it("adds the decision and every stored score in debug mode, and survives unreadable scores", () => {
    const rows = shown(row({ label: "selected", labelReason: "top_of_group", scoresJson: '{"sharp":0.81234,"rank":1,"exposure_issue":"under","extra":{"a":1}}' }), true);
    expect(rows).toEqual([
      "Decision=selected+",
      "Reason=top_of_group+",
      "Confidence=—-",
      "Photo sharpness=—-",
      "Face sharpness=—+",
      "sharp=0.812+",
      "rank=1.000+",
      "exposure_issue=under+",
      'extra={"a":1}+',
    ]);
    expect(shown(row({ scoresJson: "{not json" }), true)).toHaveLength(5);
  });
});
