// The sign-in card shown over the blank frame while signed out; it cannot be
// dismissed. It opens in the login mode.
import { useState } from "react";
import logo from "../assets/logo.png";
import { strings } from "../kit/strings";
import { LoginForm } from "./LoginForm";
import { RegisterForm } from "./RegisterForm";

export function SignInModal() {
  const [mode, setMode] = useState<"login" | "register">("login");
  const t = strings.signIn;
  const login = mode === "login";
  return (
    <div className="fixed inset-0 z-40 flex overflow-y-auto bg-black/60 p-4 backdrop-blur-[2px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="sign-in-title"
        className={`m-auto w-full rounded-control border border-line bg-surface p-6 shadow-2xl ${login ? "max-w-[440px]" : "max-w-[672px]"}`}
      >
        <header className="mb-5 flex flex-col items-center gap-3 text-center">
          <img src={logo} alt={t.logoAlt} draggable={false} className="h-16 w-auto max-w-full object-contain sm:h-20" />
          <div>
            <h1 id="sign-in-title" className="text-[18px] font-semibold text-fg">
              {login ? t.loginTitle : t.registerTitle}
            </h1>
            <p className="mt-1 text-[12px] text-fg-2">{login ? t.loginDescription : t.registerDescription}</p>
          </div>
        </header>
        {login ? <LoginForm onRegister={() => setMode("register")} /> : <RegisterForm onLogin={() => setMode("login")} />}
      </div>
    </div>
  );
}
