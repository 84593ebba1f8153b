// A file below the multipart threshold: one POST of the whole content.
import { postSingleUpload } from "./uploadApi";
import { sendWithRetry, type UploadRun } from "./uploadRun";

export async function runSingleUpload(run: UploadRun): Promise<void> {
  await run.tokens.load();
  const total = run.contentSize;
  await sendWithRetry(
    run,
    (token, signal) => postSingleUpload(run.target, run.metadataHeaders(token), run.content, signal, run.setProgress),
    { pauseAware: true, beforeAttempt: () => run.setProgress({ loaded: 0, total, percentage: 0 }) },
  );
  run.setProgress({ loaded: total, total, percentage: 100 });
}
