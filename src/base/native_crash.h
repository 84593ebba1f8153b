// Native crash capture: a fatal-signal handler that writes a ready-to-send
// crash envelope into the spool folder, so the next start sends it. The
// handler only uses async-signal-safe calls: everything it writes is built
// beforehand, and it fills in just the time, the signal and the process id.
#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "base/crash_event.h"
#include "base/result.h"

namespace lumvane::base {

// The signals recorded as native crashes.
inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// The envelope a crash writes: a fatal event whose exception is the signal,
// and, when a session is given, that session's "crashed" update.
std::string native_crash_envelope_template(const CrashEventContext& context,
                                           const std::optional<CrashSessionUpdate>& session);

// Installs the handler for kFatalSignals (process-wide) with an alternate
// signal stack for the calling thread, so a stack overflow there is caught
// too. The spool folder is opened now; a crash writes
// "<ms>-native-<pid>.envelope" there, then the signal takes its default
// course (the process still dies by it). Installing again replaces the
// envelope and folder. Fails when the folder cannot be opened or the
// envelope is too large.
Status install_native_crash_capture(const std::filesystem::path& spool_dir, const std::string& envelope);

// Restores the actions kFatalSignals had before installing; closes the folder.
void uninstall_native_crash_capture();

}  // namespace lumvane::base
