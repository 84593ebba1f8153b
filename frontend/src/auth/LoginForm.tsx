// Password sign-in, with the browser sign-ins below it.
import { useState, type FormEvent } from "react";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { TextField } from "../kit/ui/TextField";
import { loginWithPassword } from "./authStore";
import { BrowserSignInStatus, ErrorLine, PasswordField, ProviderButtons, SwitchModeLine } from "./SignInParts";
import { useSignInForm } from "./useSignInForm";

export function LoginForm({ onRegister }: { onRegister: () => void }) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const form = useSignInForm();
  const t = strings.signIn;

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void form.submit(() => loginWithPassword(email.trim(), password));
  };

  return (
    <form onSubmit={onSubmit} className="flex flex-col gap-2">
      <TextField
        label={t.email}
        type="email"
        name="email"
        autoComplete="username"
        placeholder={t.emailPlaceholder}
        required
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      <div className="flex flex-col gap-1">
        <PasswordField
          label={t.password}
          placeholder={t.passwordPlaceholder}
          autoComplete="current-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <button type="button" className="self-end text-[11px] text-fg-muted hover:text-fg-2">
          {t.forgotPassword}
        </button>
      </div>
      <ErrorLine message={form.error} />
      <BrowserSignInStatus provider={form.browserSignIn} />
      <Button type="submit" disabled={form.busy} className="h-9">
        {form.busy ? t.signingIn : t.login}
      </Button>
      <ProviderButtons divider={t.orLogInWith} busy={form.busy} onProvider={(p) => void form.signInWithProvider(p)} />
      <SwitchModeLine question={t.newHere} action={t.createAccount} onSwitch={onRegister} />
    </form>
  );
}
