/*
 * Records how the process was started and later re-executes a program with the same arguments and
 * environment. record_launch must run first, while envp still holds the starting environment.
 * exec_program then builds null-terminated argv and envp arrays that point into the record's
 * strings, clears the thread's signal mask and calls execve, so it returns only when execve
 * failed.
 */
#include "shell/process_restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace lumvane::shell {

LaunchRecord record_launch(int argc, char** argv, char** envp) {
  LaunchRecord launch;
  // Starts at 1 because exec_program supplies the program path as argv[0].
  for (int i = 1; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  // A null envp yields an empty environment rather than a crash.
  for (char** entry = envp; entry && *entry; ++entry) launch.environment.emplace_back(*entry);
  return launch;
}

Error exec_program(const std::filesystem::path& program, const LaunchRecord& launch) {
  std::vector<char*> argv;
  const std::string name = program.string();
  // These pointers borrow the buffers of name and launch, which stay alive until execve; the
  // const_cast only satisfies execve's signature, which does not write through them.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The signal mask survives exec; the new program starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execve(name.c_str(), argv.data(), envp.data());
  // Reached only when execve failed, with the process unchanged.
  return Error{"cannot restart with " + name + ": " + base::io_error(errno).message};
}

}  // namespace lumvane::shell
