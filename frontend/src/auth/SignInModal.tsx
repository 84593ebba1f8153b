// The sign-in card shown over the blank frame while signed out, under the
// window bar; it cannot be dismissed. It opens in the login mode. It fits the
// window the program opens with; in a lower one its form scrolls inside it.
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
    <div className="fixed inset-x-0 top-[30px] bottom-0 z-40 flex bg-black/60 p-2 backdrop-blur-[2px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="sign-in-title"
        className={`m-auto flex max-h-full w-full flex-col rounded-control border border-line bg-surface py-4 shadow-2xl ${login ? "max-w-[440px]" : "max-w-[672px]"}`}
      >
        <header className="mb-3 flex shrink-0 flex-col items-center gap-1.5 px-6 text-center">
          <img
            src={logo}
            alt={t.logoAlt}
            draggable={false}
            className="h-16 w-auto max-w-full object-contain [@media(min-width:640px)_and_(min-height:720px)]:h-20"
          />
          <div>
            <h1 id="sign-in-title" className="text-[18px] leading-6 font-semibold text-fg">
              {login ? t.loginTitle : t.registerTitle}
            </h1>
            <p className="mt-0.5 text-[12px] text-fg-2">{login ? t.loginDescription : t.registerDescription}</p>
          </div>
        </header>
        <div className="min-h-0 overflow-y-auto px-6">
          {login ? <LoginForm onRegister={() => setMode("register")} /> : <RegisterForm onLogin={() => setMode("login")} />}
        </div>
      </div>
    </div>
  );
}
