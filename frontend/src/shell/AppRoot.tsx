// The application: the model gate, then the sign-in gate, then the frame.
import { AuthGate } from "./AuthGate";
import { ModelGate } from "./ModelGate";

export function AppRoot() {
  return (
    <ModelGate>
      <AuthGate />
    </ModelGate>
  );
}
