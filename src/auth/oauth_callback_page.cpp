/*
 * Builds the one-shot HTML page the browser shows after a sign-in redirect: a fixed style sheet, a
 * brand line, a round mark with a check or a cross, a heading and a short message. Success and
 * Failure differ only in the mark's class and icon, the text, and the close script, which only the
 * success page carries.
 */
#include "auth/oauth_callback_page.h"

namespace lumvane::auth {

namespace {

// Inline style sheet: the .mark.ok and .mark.err rules colour the mark the page picks below, and
// both marks share the pop animation.
constexpr const char* kStyle =
    ":root{--ink:#1c1917;--muted:#57534e;--paper:#f7f4ef;--accent:#0f766e;--accent-soft:#ccfbf1;"
    "--danger:#b91c1c;--danger-soft:#fee2e2}"
    "*{box-sizing:border-box}"
    "html,body{height:100%;margin:0}"
    "body{font-family:\"Segoe UI\",ui-sans-serif,system-ui,-apple-system,sans-serif;color:var(--ink);"
    "display:grid;place-items:center;padding:2rem;"
    "background:radial-gradient(1200px 600px at 10% -10%,#d6ebe7,transparent 55%),"
    "radial-gradient(900px 500px at 100% 0%,#f0e6d8,transparent 50%),"
    "linear-gradient(165deg,#faf8f5 0%,var(--paper) 45%,#efeae3 100%)}"
    ".card{width:min(26rem,100%);text-align:center;padding:2.5rem 2rem 2.25rem}"
    "p{margin:0;color:var(--muted);font-size:.95rem;line-height:1.45}"
    ".brand{font-size:1.65rem;font-weight:700;letter-spacing:-0.03em;color:var(--ink);"
    "margin-bottom:1.75rem}"
    ".mark{width:3.5rem;height:3.5rem;border-radius:999px;display:grid;place-items:center;"
    "margin:0 auto 1.25rem;animation:pop .45s ease-out}"
    ".mark svg{width:1.6rem;height:1.6rem}"
    ".mark.ok{color:var(--accent);background:var(--accent-soft)}"
    ".mark.err{color:var(--danger);background:var(--danger-soft)}"
    "h1{font-size:1.25rem;font-weight:650;letter-spacing:-0.02em;margin:0 0 .5rem}"
    "@keyframes pop{from{transform:scale(.7);opacity:0}to{transform:scale(1);opacity:1}}";

constexpr const char* kCheckIcon =
    "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M5 13l4 4L19 7\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2.4\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"/></svg>";

constexpr const char* kCrossIcon =
    "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M7 7l10 10M17 7L7 17\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2.4\" stroke-linecap=\"round\"/></svg>";

// On success the tab tries to close itself 1.5 s after loading; any error from window.close is
// caught and dropped, and the message then simply stays on screen.
constexpr const char* kCloseScript =
    "<script>setTimeout(function(){try{window.close()}catch(e){}},1500);</script>";

}  // namespace

std::string oauth_callback_page(CallbackPage page) {
  // Any value other than Success renders the failure page.
  const bool ok = page == CallbackPage::Success;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Lumvane AI</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<main class=\"card\">\n<p class=\"brand\">Lumvane AI</p>\n";
  html += ok ? "<div class=\"mark ok\">" : "<div class=\"mark err\">";
  html += ok ? kCheckIcon : kCrossIcon;
  html += "</div>\n";
  html += ok ? "<h1>You're signed in</h1>\n<p>Returning to Lumvane AI\u2026 You can close this tab.</p>\n"
             : "<h1>Sign-in didn\u2019t finish</h1>\n<p>You can close this tab and try again in the app.</p>\n";
  html += "</main>\n";
  if (ok) html += std::string(kCloseScript) + "\n";
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace lumvane::auth
