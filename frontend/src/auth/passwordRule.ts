// What a new password must meet before registration asks the back-end.
import { strings } from "../kit/strings";

const MIN_PASSWORD_LENGTH = 6;

// The registration form's own checks, in order; undefined when the passwords may be sent.
export function registerPasswordError(password: string, confirmPassword: string): string | undefined {
  if (password !== confirmPassword) return strings.signIn.passwordsDiffer;
  if (password.length < MIN_PASSWORD_LENGTH) return strings.signIn.passwordTooShort(MIN_PASSWORD_LENGTH);
  return undefined;
}
