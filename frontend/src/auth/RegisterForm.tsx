// Registration of a local account, with the browser sign-ins below it.
import { useState, type FormEvent } from "react";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { TextField } from "../kit/ui/TextField";
import { register } from "./authStore";
import { registerPasswordError } from "./passwordRule";
import { BrowserSignInStatus, ErrorLine, ProviderButtons, SwitchModeLine } from "./SignInParts";
import { useSignInForm } from "./useSignInForm";

export function RegisterForm({ onLogin }: { onLogin: () => void }) {
  const [fields, setFields] = useState({ fullName: "", email: "", studioName: "", password: "", confirmPassword: "" });
  const form = useSignInForm();
  const t = strings.signIn;
  const field = (key: keyof typeof fields) => ({
    value: fields[key],
    onChange: (e: { target: { value: string } }) => setFields((f) => ({ ...f, [key]: e.target.value })),
  });

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    form.setError(undefined);
    const invalid = registerPasswordError(fields.password, fields.confirmPassword);
    if (invalid) {
      form.setError(invalid);
      return;
    }
    const studioName = fields.studioName.trim();
    void form.submit(() =>
      register({
        email: fields.email.trim(),
        password: fields.password,
        displayName: fields.fullName.trim(),
        ...(studioName ? { studioName } : {}),
      }),
    );
  };

  return (
    <form onSubmit={onSubmit} className="flex flex-col gap-2">
      <div className="grid grid-cols-1 gap-x-3 gap-y-2 sm:grid-cols-2">
        <TextField label={t.fullName} name="fullName" autoComplete="name" placeholder={t.fullNamePlaceholder} required {...field("fullName")} />
        <TextField label={t.email} type="email" autoComplete="email" placeholder={t.emailPlaceholder} required {...field("email")} />
      </div>
      <TextField label={t.studioName} placeholder={t.studioPlaceholder} {...field("studioName")} />
      <div className="grid grid-cols-1 gap-x-3 gap-y-2 sm:grid-cols-2">
        <TextField label={t.password} type="password" autoComplete="new-password" placeholder={t.createPasswordPlaceholder} required {...field("password")} />
        <TextField
          label={t.confirmPassword}
          type="password"
          name="confirmPassword"
          autoComplete="new-password"
          placeholder={t.confirmPasswordPlaceholder}
          required
          {...field("confirmPassword")}
        />
      </div>
      <ErrorLine message={form.error} />
      <BrowserSignInStatus provider={form.browserSignIn} />
      <Button type="submit" disabled={form.busy} className="h-9">
        {form.busy ? t.creating : t.register}
      </Button>
      <ProviderButtons divider={t.orRegisterWith} busy={form.busy} onProvider={(p) => void form.signInWithProvider(p)} />
      <SwitchModeLine question={t.haveAccount} action={t.logIn} onSwitch={onLogin} />
    </form>
  );
}
