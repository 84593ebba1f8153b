// The pieces both sign-in forms show: the error line, the status of a running
// browser sign-in, and the divider with the Google and Apple buttons.
import { useState } from "react";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { AppleMark, EyeIcon, EyeOffIcon, GoogleMark } from "../kit/ui/icons";
import { TextField, type TextFieldProps } from "../kit/ui/TextField";
import { cancelOAuth } from "./authStore";
import { providerName, type OAuthProvider } from "./oauthErrorMessage";

export function ErrorLine({ message }: { message?: string }) {
  if (!message) return null;
  return (
    <p role="alert" className="text-[12px] text-red-400">
      {message}
    </p>
  );
}

export function BrowserSignInStatus({ provider }: { provider?: OAuthProvider }) {
  if (!provider) return null;
  return (
    <div role="status" className="flex items-center justify-between gap-3 rounded-control border border-line bg-surface-2 px-3 py-2 text-[12px] text-fg-2">
      <span>
        {strings.signIn.browserOpened} {providerName(provider)}
        {strings.signIn.browserOpenedRest}
      </span>
      <Button variant="ghost" onClick={() => void cancelOAuth()}>
        {strings.signIn.cancel}
      </Button>
    </div>
  );
}

export function ProviderButtons({
  divider,
  busy,
  onProvider,
}: {
  divider: string;
  busy: boolean;
  onProvider: (provider: OAuthProvider) => void;
}) {
  return (
    <>
      <div className="flex items-center gap-3 text-[11px] text-fg-muted">
        <span className="h-px flex-1 bg-line" />
        {divider}
        <span className="h-px flex-1 bg-line" />
      </div>
      <div className="grid grid-cols-2 gap-2">
        <Button variant="secondary" icon={<GoogleMark />} disabled={busy} onClick={() => onProvider("google")}>
          {strings.signIn.google}
        </Button>
        <span title={strings.signIn.comingSoon} className="flex">
          <Button variant="dark" className="flex-1" icon={<AppleMark />} disabled>
            {strings.signIn.apple}
          </Button>
        </span>
      </div>
    </>
  );
}

export function PasswordField(props: Omit<TextFieldProps, "type" | "trailing">) {
  const [shown, setShown] = useState(false);
  return (
    <TextField
      {...props}
      type={shown ? "text" : "password"}
      trailing={
        <button
          type="button"
          aria-label={shown ? strings.signIn.hidePassword : strings.signIn.showPassword}
          onClick={() => setShown(!shown)}
          className="flex h-7 w-7 items-center justify-center rounded-control text-icon hover:bg-hover hover:text-fg"
        >
          {shown ? <EyeOffIcon size={14} /> : <EyeIcon size={14} />}
        </button>
      }
    />
  );
}

export function SwitchModeLine({ question, action, onSwitch }: { question: string; action: string; onSwitch: () => void }) {
  return (
    <p className="text-center text-[12px] text-fg-muted">
      {question}{" "}
      <button type="button" onClick={onSwitch} className="font-medium text-brand hover:text-brand-hover">
        {action}
      </button>
    </p>
  );
}
