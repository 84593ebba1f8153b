// Where "Provide Feedback..." writes to: the build's support address, else ours.
const SUPPORT_EMAIL = import.meta.env.VITE_LUMVANE_SUPPORT_EMAIL?.trim() || "support@lumvane.ai";

export const feedbackMailtoUrl = () => `mailto:${SUPPORT_EMAIL}?subject=Lumvane%20AI%20Feedback`;
