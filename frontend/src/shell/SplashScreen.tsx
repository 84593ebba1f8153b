// The start screen while the models are prepared: under the window bar, a
// dark column with the wordmark and the state, beside the splash picture;
// tighter on windows below the size the program opens with.
import logo from "../assets/logo.png";
import splash from "../assets/splash-screen.jpeg";
import { retryModels, selectGateError, selectRetrying, modelGateStore, splitModelsError } from "./modelGateStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { WindowBar } from "./WindowControls";

export function SplashScreen() {
  const error = useStore(modelGateStore, selectGateError);
  const retrying = useStore(modelGateStore, selectRetrying);
  const t = strings.splash;
  const parts = error ? splitModelsError(error) : undefined;
  return (
    <div className="flex h-full w-full flex-col bg-[#121212]" data-testid="splash-screen">
      <WindowBar showLogo={false} />
      <div className="flex min-h-0 w-full flex-1">
        <div className="flex h-full w-[42%] min-w-0 flex-col px-6 py-4 min-[740px]:px-8 min-[740px]:py-7">
          <img src={logo} alt="" draggable={false} className="h-7 w-auto self-start" />
          <div className="flex flex-1 flex-col justify-center gap-2 min-[740px]:gap-3">
            <p className="text-[13px] text-fg-2">{t.welcome}</p>
            <p className="text-[32px] leading-none tracking-tight whitespace-nowrap text-fg min-[740px]:text-[44px]">
              <span className="font-bold">{t.wordmarkBold}</span>
              <span className="font-normal">{t.wordmarkRest}</span>
            </p>
            <p className="text-[12px] text-fg-muted">
              {t.versionPrefix}
              {__APP_VERSION__}
            </p>
            {parts ? (
              <div className="mt-2 flex flex-col gap-1 min-[740px]:mt-4">
                <p className="text-[13px] font-medium text-fg">{t.failed}</p>
                <p className="text-[12px] text-red-400">{parts.first}</p>
                {parts.details && <p className="text-[11px] whitespace-pre-line text-fg-muted">{parts.details}</p>}
              </div>
            ) : (
              <div className="mt-2 flex flex-col gap-1 min-[740px]:mt-4">
                <p className="text-[13px] text-fg">{t.waiting}</p>
                <p className="text-[12px] text-fg-2 italic">{t.waitingAside}</p>
              </div>
            )}
            {!parts && (
              <div className="mt-2 h-[3px] w-full overflow-hidden rounded-full bg-surface" role="progressbar">
                <div className="h-full w-[28%] animate-loader bg-gradient-to-r from-brand via-sky-400 to-green-400" />
              </div>
            )}
            {parts && (
              <Button className="mt-3 self-start" disabled={retrying} onClick={() => void retryModels()}>
                {retrying ? t.retrying : t.retry}
              </Button>
            )}
          </div>
          <p className="text-[11px] text-fg-muted">
            © {new Date().getFullYear()} {t.rights}
          </p>
        </div>
        <img src={splash} alt="" draggable={false} className="h-full min-w-0 flex-1 object-cover object-center" />
      </div>
    </div>
  );
}
