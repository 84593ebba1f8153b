// The page "profile": the account's name, e-mail and studio, and sign-out.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { setActivePage } from "../kit/pageStore";
import { strings } from "../kit/strings";
import { useStore } from "../kit/store";
import { Button } from "../kit/ui/Button";
import { TextField } from "../kit/ui/TextField";
import { authStore, logout, selectEmail, selectStudioName, selectUserName, updateProfile } from "./authStore";

const SAVED_NOTICE_MS = 2000;

export function ProfilePage() {
  const stored = {
    userName: useStore(authStore, selectUserName),
    email: useStore(authStore, selectEmail),
    studioName: useStore(authStore, selectStudioName),
  };
  const [fields, setFields] = useState(stored);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const t = strings.profile;

  // Refilled whenever the store changes.
  useEffect(() => {
    setFields({ userName: stored.userName, email: stored.email, studioName: stored.studioName });
  }, [stored.userName, stored.email, stored.studioName]);
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const changed =
    fields.userName !== stored.userName || fields.email !== stored.email || fields.studioName !== stored.studioName;

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (!changed) return;
    updateProfile(fields);
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
  };

  const onLogOut = () => {
    setActivePage("home");
    void logout();
  };

  const field = (key: keyof typeof fields) => ({
    value: fields[key],
    onChange: (e: { target: { value: string } }) => setFields((f) => ({ ...f, [key]: e.target.value })),
  });

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 px-8 py-8">
      <header>
        <h1 className="text-[20px] font-semibold text-fg">{t.heading}</h1>
        <p className="mt-1 text-[12px] text-fg-2">{t.intro}</p>
      </header>
      <form onSubmit={onSubmit} className="flex flex-col gap-4 rounded-control border border-line bg-surface p-5">
        <h2 className="text-[14px] font-semibold text-fg">{t.formTitle}</h2>
        <TextField label={t.fullName} name="profileFullName" placeholder={t.fullNamePlaceholder} required {...field("userName")} />
        <TextField label={t.email} name="profileEmail" type="email" placeholder={t.emailPlaceholder} required {...field("email")} />
        <TextField label={t.studioName} name="profileStudioName" placeholder={t.studioPlaceholder} {...field("studioName")} />
        <div className="flex items-center justify-between gap-3">
          <div className="flex items-center gap-3">
            <Button type="submit" disabled={!changed}>
              {t.save}
            </Button>
            {saved && (
              <span role="status" className="text-[12px] text-green-400">
                {t.saved}
              </span>
            )}
          </div>
          <Button variant="secondary" onClick={onLogOut}>
            {t.logOut}
          </Button>
        </div>
      </form>
    </div>
  );
}
